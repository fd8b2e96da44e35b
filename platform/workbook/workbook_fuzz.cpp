// Fuzz target: any bytes as an .xlsx workbook file; every sheet read to its end.
// Errors are expected; crashes, hangs and leaks are not.
#include "platform/workbook/workbook.h"
#include "platform/workbook/xlsx_extent.h"
#include "platform/workbook/xlsx_rows.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace platform::workbook_detail;
using Rows = std::vector<std::pair<int, std::vector<platform::CellValue>>>;

// Reads all rows of one worksheet with the chosen reader. On a WorkbookError it returns false and
// rows keeps what was read until then, so callers use rows only after true.
bool ReadRows(const ZipArchive& zip, zip_uint64_t index, const std::string& part, const SharedStrings& strings,
              const platform::WorkbookLimits& limits, SheetRows::Reader reader, Rows& rows) {
    // A fixed list with one format of each kind takes the place of the workbook's own styles, so
    // both readers work from equal formats.
    static const std::vector<NumberFormatKind> kinds = {NumberFormatKind::Plain, NumberFormatKind::Date,
                                                        NumberFormatKind::Currency};
    try {
        SheetRows sheet(zip, index, part, strings, kinds, false, limits, reader);
        int row = 0;
        std::vector<platform::CellValue> cells;
        while (sheet.Next(row, cells)) rows.emplace_back(row, cells);
    } catch (const platform::WorkbookError&) {
        return false;
    }
    return true;
}

// The sizes are compared before the elements, so the indexes hold for both sides. Two NaN numbers
// count as equal here, since NaN never equals itself and matching results would otherwise be
// reported as different.
bool Same(const Rows& x, const Rows& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t r = 0; r < x.size(); ++r) {
        if (x[r].first != y[r].first || x[r].second.size() != y[r].second.size()) return false;
        for (std::size_t c = 0; c < x[r].second.size(); ++c) {
            const auto& a = x[r].second[c];
            const auto& b = y[r].second[c];
            if (a.type != b.type || a.text != b.text || a.boolean != b.boolean ||
                !(a.number == b.number || (std::isnan(a.number) && std::isnan(b.number)))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // .xls files are read by a program of their own, fuzzed in-process by
    // xls_book_fuzz; here they would only start that program.
    static const std::uint8_t kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size >= 8 && std::memcmp(data, kOle2, 8) == 0) return 0;
    // The size test comes first, so data[1] is read only when it exists.
    if (size >= 2 && data[0] == 0x09 && (data[1] == 0x00 || data[1] == 0x02 || data[1] == 0x04)) return 0;
    // Runs once per process: mkstemp fills in the X characters and creates the file, and only its
    // name is kept. Later inputs reuse that name, and processes running side by side get different
    // ones.
    static const std::string path = [] {
        std::string p = "/tmp/workbook_fuzz_XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) std::abort();
        close(fd);
        return p;
    }();
    // Mode "wb" empties the file, so nothing of a longer earlier input remains behind this one. It
    // must be closed before Open reads it by its path.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    platform::WorkbookLimits limits;
    // Far below the defaults, such as 8 MiB instead of 2 GiB for a worksheet part, so one input
    // costs little and a small one can still reach the limits.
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
        // Sheets are numbered from 1, and at most four are read. An error in one ends this loop
        // for the whole book, but the comparisons below still run.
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

    // The extent scan and the rows' scan give what the full parse gives, for
    // every worksheet part the parse accepts.
    try {
        const ZipArchive zip(path);
        std::shared_ptr<const SharedStrings> strings;
        try {
            strings = LoadSharedStrings(zip, "xl/sharedStrings.xml", limits, false);
        } catch (const platform::WorkbookError&) {
            // When the string table cannot be loaded, a newly made one is used, so the worksheets
            // are still compared; both readers get the same table.
            strings = std::make_shared<SharedStrings>(64);
        }
        if (strings->size() > 0) {
            // The string table scanned: the same strings.
            std::shared_ptr<const SharedStrings> scanned;
            try {
                scanned = LoadSharedStrings(zip, "xl/sharedStrings.xml", limits, true);
            } catch (const platform::WorkbookError&) {
                // The parse has already accepted this table, so a refusal by the scan is a
                // difference and must abort.
                std::abort();
            }
            if (scanned->size() != strings->size()) std::abort();
            std::string a, b;
            for (std::size_t k = 0; k < strings->size(); ++k) {
                if (!strings->Get(k, a) || !scanned->Get(k, b) || a != b) std::abort();
            }
        }
        const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        // The limit of 16 counts all archive entries, not only worksheets. The name test below
        // matches anywhere in the path, so entries in folders under worksheets/ are tried too.
        for (zip_int64_t i = 0; i < count && i < 16; ++i) {
            const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
            if (!name || !std::strstr(name, "worksheets/")) continue;
            platform::SheetExtent parsed;
            try {
                parsed = ParseSheetExtent(zip, static_cast<zip_uint64_t>(i), name, limits);
            } catch (const platform::WorkbookError&) {
                // A part the parse refuses gives nothing to compare with, so it is skipped.
                continue;
            }
            const auto scanned = ScanSheetExtent(zip, static_cast<zip_uint64_t>(i), name, limits);
            if (scanned.lastRow != parsed.lastRow || scanned.lastColumn != parsed.lastColumn) std::abort();
            Rows parsedRows, scannedRows;
            if (!ReadRows(zip, static_cast<zip_uint64_t>(i), name, *strings, limits, SheetRows::Reader::Parse,
                          parsedRows)) {
                continue;
            }
            // The scan must succeed wherever the parse did. Same runs only when it has, so
            // incomplete rows are never compared.
            if (!ReadRows(zip, static_cast<zip_uint64_t>(i), name, *strings, limits, SheetRows::Reader::Scan,
                          scannedRows) ||
                !Same(parsedRows, scannedRows)) {
                std::abort();
            }
        }
    } catch (const platform::WorkbookError&) {
    }
    // Differences are reported by abort, not by the return value; libFuzzer expects 0.
    return 0;
}
