// Fuzz target: any bytes as an .xls file read in this process as the reading
// program reads it: the compound file, the book's globals, every worksheet to
// its end. Errors are expected; crashes, hangs and leaks are not.
#include "platform/workbook/xls_book.h"
#include "platform/workbook/xls_container.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::WorkbookLimits limits;
    limits.maxSharedStrings = 100000;
    try {
        const std::string_view file(reinterpret_cast<const char*>(data), size);
        platform::xls::Book book(platform::xls::WorkbookStream(file, 4u << 20), limits);
        for (int n = 1; n <= book.WorksheetCount(); ++n) {
            auto sheet = book.OpenSheet(n);
            int row = 0;
            std::vector<platform::CellValue> cells;
            while (sheet->NextRow(row, cells)) {
                for (const auto& c : cells) (void)platform::CellText(c);
            }
        }
    } catch (const platform::WorkbookError&) {
    }
    return 0;
}
