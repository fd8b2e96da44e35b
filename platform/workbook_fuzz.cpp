// Fuzz target: any bytes as an .xlsx workbook file; every sheet read to its end.
// Errors are expected; crashes, hangs and leaks are not.
#include "platform/workbook.h"
#include "platform/xlsx_extent.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // .xls files are read by a program of their own, fuzzed in-process by
    // xls_book_fuzz; here they would only start that program.
    static const std::uint8_t kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size >= 8 && std::memcmp(data, kOle2, 8) == 0) return 0;
    if (size >= 2 && data[0] == 0x09 && (data[1] == 0x00 || data[1] == 0x02 || data[1] == 0x04)) return 0;
    static const std::string path = [] {
        std::string p = "/tmp/workbook_fuzz_XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) std::abort();
        close(fd);
        return p;
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    platform::WorkbookLimits limits;
    limits.maxPartBytes = 8u << 20;
    limits.maxSmallPartBytes = 1u << 20;
    limits.maxSharedStringsBytes = 1u << 20;
    limits.maxSharedStrings = 10000;
    limits.sharedStringsInMemoryBytes = 64;  // also the temporary-file path
    limits.maxXlsFileBytes = 1u << 20;
    limits.maxRow = 5000;
    limits.maxColumn = 200;
    try {
        auto book = platform::Workbook::Open(path, limits);
        for (int n = 1; n <= book->WorksheetCount() && n <= 4; ++n) {
            auto sheet = book->OpenSheet(n);
            int row = 0;
            std::vector<platform::CellValue> cells;
            while (sheet->NextRow(row, cells)) {
                for (const auto& c : cells) (void)platform::CellText(c);
            }
        }
    } catch (const platform::WorkbookError&) {
    }

    // The extent scan gives what the full parse gives, for every worksheet
    // part the parse accepts.
    try {
        using namespace platform::workbook_detail;
        const ZipArchive zip(path);
        const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < count && i < 16; ++i) {
            const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
            if (!name || !std::strstr(name, "worksheets/")) continue;
            platform::SheetExtent parsed;
            try {
                parsed = ParseSheetExtent(zip, static_cast<zip_uint64_t>(i), name, limits);
            } catch (const platform::WorkbookError&) {
                continue;
            }
            const auto scanned = ScanSheetExtent(zip, static_cast<zip_uint64_t>(i), name, limits);
            if (scanned.lastRow != parsed.lastRow || scanned.lastColumn != parsed.lastColumn) std::abort();
        }
    } catch (const platform::WorkbookError&) {
    }
    return 0;
}
