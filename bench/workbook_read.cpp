// Reads the first worksheet of a workbook (.xlsx or .xls) and writes it to
// standard output as CSV, every cell as the workbook layer shows it; for
// timing against other readers that turn a sheet into CSV. Sheets may have up
// to 4 194 304 rows here.
//   workbook_read <file> > out.csv
#include "platform/workbook/workbook.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: workbook_read <file>\n");
        return 2;
    }
    try {
        // The speed benchmarks also read sheets of 2 000 000 rows, beyond the
        // 1 048 576 a spreadsheet program makes (the limit a run keeps).
        platform::WorkbookLimits limits;
        limits.maxRow = 1 << 22;
        auto book = platform::Workbook::Open(argv[1], limits);
        auto sheet = book->OpenSheet(1);
        int row = 0;
        std::vector<platform::CellValue> cells;
        std::string line;
        std::string shown;
        static char out[1 << 16];
        std::setvbuf(stdout, out, _IOFBF, sizeof out);
        while (sheet->NextRow(row, cells)) {
            line.clear();
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (c) line += ',';
                // Text cells show their text as it is: no copy of it.
                const platform::CellValue& cell = cells[c];
                shown.clear();
                if (cell.type != platform::CellValue::Type::Text) shown = platform::CellText(cell);
                const std::string& text = cell.type == platform::CellValue::Type::Text ? cell.text : shown;
                // Quoted when it holds a separator, a quote or a line end (or
                // a zero byte, which ends the search early: quoting is always
                // right); the text goes in by pieces, quotes doubled.
                if (std::strcspn(text.c_str(), ",\"\r\n") == text.size()) {
                    line += text;
                } else {
                    line += '"';
                    std::size_t from = 0;
                    for (std::size_t q; (q = text.find('"', from)) != std::string::npos; from = q + 1) {
                        line.append(text, from, q + 1 - from);
                        line += '"';
                    }
                    line.append(text, from, std::string::npos);
                    line += '"';
                }
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    } catch (const platform::WorkbookError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
