// The rows of a sheet read by the scanner against the rows the parser gives.
#include "platform/workbook/xlsx_rows.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using platform::CellValue;
using platform::WorkbookError;
using namespace platform::workbook_detail;

using Rows = std::vector<std::pair<int, std::vector<CellValue>>>;

// Collects a whole sheet through one reader. An error at opening or at any later row gives nullopt
// and drops the rows read so far, so a refusal is never mistaken for a short sheet.
std::optional<Rows> ReadRows(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                             const SharedStrings& strings, SheetRows::Reader reader) {
    const platform::WorkbookLimits limits;
    // Declared before the sheet, which keeps references to them. A cell's s attribute indexes this
    // list: s="2" is Currency, and 3 or more reads as Plain with either reader.
    const std::vector<NumberFormatKind> kinds = {NumberFormatKind::Plain, NumberFormatKind::Date,
                                                 NumberFormatKind::Currency};
    Rows rows;
    try {
        SheetRows sheet(zip, index, part, strings, kinds, false, limits, reader);
        int row = 0;
        std::vector<CellValue> cells;
        while (sheet.Next(row, cells)) rows.emplace_back(row, cells);
    } catch (const WorkbookError&) {
        return std::nullopt;
    }
    return rows;
}

// Two NaN numbers count as equal, which == alone would deny.
bool Same(const CellValue& a, const CellValue& b) {
    return a.type == b.type && a.text == b.text && a.boolean == b.boolean &&
           (a.number == b.number || (std::isnan(a.number) && std::isnan(b.number)));
}

// Many rows, read a few dozen at a time across the pieces the part is read in.
TEST(XlsxRows, ALongSheetGivesEveryRowOnce) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData>";
    // The step is 2 after a row with remainder 1 and 1 after a multiple of 3, giving rows 1, 3, 4,
    // 6, 7, 9 and so on, so the numbers have gaps.
    for (int r = 1; r <= 20000; r += 1 + r % 3) {
        const std::string n = std::to_string(r);
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Товар &amp; " + n +
               "</t></is></c><c r=\"C" + n + "\" s=\"2\"><v>" + n + ".25</v></c></row>";
    }
    xml += "</sheetData></worksheet>";
    testsupport::TempDir dir;
    const auto file = dir / "long.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The zip source does not copy the buffer, so xml must stay alive and unchanged until
    // zip_close has written it.
    zip_file_add(z, "s.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    const ZipArchive zip(file);
    // An empty table is enough: the text cells are inline and look nothing up.
    const SharedStrings none(64);
    const auto scanned = ReadRows(zip, *zip.Find("s.xml"), "s.xml", none, SheetRows::Reader::Scan);
    const auto parsed = ReadRows(zip, *zip.Find("s.xml"), "s.xml", none, SheetRows::Reader::Parse);
    ASSERT_TRUE(scanned && parsed);
    ASSERT_EQ(scanned->size(), parsed->size());
    // The loop writes 13333 rows, the last being 19999; the bound catches both readers stopping
    // early alike.
    ASSERT_GT(scanned->size(), 9000u);
    for (std::size_t r = 0; r < parsed->size(); ++r) {
        ASSERT_EQ((*scanned)[r].first, (*parsed)[r].first);
        // Only A and C are written; the third entry is the empty cell that fills the gap at B.
        ASSERT_EQ((*scanned)[r].second.size(), 3u);
        for (std::size_t c = 0; c < 3; ++c) ASSERT_TRUE(Same((*scanned)[r].second[c], (*parsed)[r].second[c])) << r;
    }
    // Checked against the known text, since two readers that agree could still both decode it
    // wrongly.
    EXPECT_EQ(scanned->back().second[0].text, "Товар & " + std::to_string(scanned->back().first));
}

// Every worksheet of every fixture and of the .xlsx fuzz seeds: the same rows
// and cells whenever the parser accepts the part.
TEST(XlsxRows, ScanAgreesWithTheParseOnFixturesAndFuzzSeeds) {
    int sheets = 0;
    for (const char* folder : {"platform/workbook/testdata/workbooks", "platform/workbook/testdata/fuzz/workbook_fuzz"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testsupport::SourceDir() / folder)) {
            std::unique_ptr<ZipArchive> zip;
            std::shared_ptr<const SharedStrings> strings;
            try {
                zip = std::make_unique<ZipArchive>(entry.path());
                // Both readers share this table, so a difference can only come from reading the
                // sheet. A workbook without the part gets an empty table.
                strings = LoadSharedStrings(*zip, "xl/sharedStrings.xml", platform::WorkbookLimits());
            } catch (const WorkbookError&) {
                continue;
            }
            const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
            for (zip_int64_t i = 0; i < count; ++i) {
                const std::string name = zip_get_name(zip->get(), static_cast<zip_uint64_t>(i), 0);
                if (name.find("worksheets/") == std::string::npos) continue;
                const auto index = static_cast<zip_uint64_t>(i);
                const auto parsed = ReadRows(*zip, index, name, *strings, SheetRows::Reader::Parse);
                // Agreement is asked for only where the parser accepts the part; the scanner may
                // accept more, but below it must not refuse what the parser took.
                if (!parsed) continue;
                const auto scanned = ReadRows(*zip, index, name, *strings, SheetRows::Reader::Scan);
                const std::string what = entry.path().filename().string() + ":" + name;
                ASSERT_TRUE(scanned.has_value()) << what;
                ASSERT_EQ(scanned->size(), parsed->size()) << what;
                for (std::size_t r = 0; r < parsed->size(); ++r) {
                    EXPECT_EQ((*scanned)[r].first, (*parsed)[r].first) << what;
                    const auto& a = (*scanned)[r].second;
                    const auto& b = (*parsed)[r].second;
                    // Stops here on a mismatch, as the loop below indexes both rows by the size of
                    // one.
                    ASSERT_EQ(a.size(), b.size()) << what << " row " << (*parsed)[r].first;
                    for (std::size_t c = 0; c < a.size(); ++c) EXPECT_TRUE(Same(a[c], b[c])) << what << " " << r << ":" << c;
                }
                ++sheets;
            }
        }
    }
    // Counts only sheets really compared, so the test cannot pass on empty folders or when the
    // parser refuses everything.
    EXPECT_GT(sheets, 5);
}

}  // namespace
