// workbook_dump <file>: every cell of every worksheet as the workbook layer
// reads it, one line each, for the comparison with independent readers
// (platform/workbook/testdata/workbooks/check_independent.py):
//   sheet <n> <lastRow> <lastColumn>
//   <row> <column> <type> <value>      (tab-separated)
// type: t (text, escaped \\ \t \n \r), n (number), d (date, days since
// 30.12.1899), b (boolean 1/0); numbers in C's hexadecimal form, exact. An
// error gives one line "error <kind> <message>" and exit code 1.
#include "platform/workbook/workbook.h"

#include <cstdio>
#include <string>

namespace {

void PutText(const std::string& s) {
    for (const char c : s) {
        switch (c) {
            case '\\': std::fputs("\\\\", stdout); break;
            case '\t': std::fputs("\\t", stdout); break;
            case '\n': std::fputs("\\n", stdout); break;
            case '\r': std::fputs("\\r", stdout); break;
            default: std::fputc(c, stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: workbook_dump <file>\n");
        return 2;
    }
    try {
        auto book = platform::Workbook::Open(argv[1]);
        for (int n = 1; n <= book->WorksheetCount(); ++n) {
            auto sheet = book->OpenSheet(n);
            std::printf("sheet %d %d %d\n", n, sheet->Extent().lastRow, sheet->Extent().lastColumn);
            int row = 0;
            std::vector<platform::CellValue> cells;
            while (sheet->NextRow(row, cells)) {
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    const auto& cell = cells[c];
                    using T = platform::CellValue::Type;
                    if (cell.type == T::Empty) continue;
                    std::printf("%d\t%zu\t", row, c + 1);
                    switch (cell.type) {
                        case T::Text: std::fputs("t\t", stdout); PutText(cell.text); break;
                        case T::Number: std::printf("n\t%a", cell.number); break;
                        case T::Date: std::printf("d\t%a", cell.number); break;
                        case T::Boolean: std::printf("b\t%d", cell.boolean ? 1 : 0); break;
                        case T::Empty: break;
                    }
                    std::fputc('\n', stdout);
                }
            }
        }
    } catch (const platform::WorkbookError& e) {
        std::printf("error %d %s\n", static_cast<int>(e.kind()), e.what());
        return 1;
    }
    return 0;
}
