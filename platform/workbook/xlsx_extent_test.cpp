// The scan for a sheet's extent against the full parse it replaces.
#include "platform/workbook/xlsx_extent.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using platform::SheetExtent;
using platform::WorkbookError;
using namespace platform::workbook_detail;

std::filesystem::path ZipOf(const testsupport::TempDir& dir, const std::string& xml) {
    const auto file = dir / "sheet.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    zip_file_add(z, "s.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), 0);
    EXPECT_EQ(zip_close(z), 0);
    return file;
}

// Both ways over one part: the same extent, or both refuse it.
void ExpectSame(const ZipArchive& zip, zip_uint64_t index, const std::string& part, const std::string& what) {
    const platform::WorkbookLimits limits;
    std::optional<SheetExtent> parsed;
    try {
        parsed = ParseSheetExtent(zip, index, part, limits);
    } catch (const WorkbookError&) {
    }
    std::optional<SheetExtent> scanned;
    try {
        scanned = ScanSheetExtent(zip, index, part, limits);
    } catch (const WorkbookError&) {
    }
    if (!parsed) return;  // the rows' parse refuses the part anyway
    ASSERT_TRUE(scanned.has_value()) << what;
    EXPECT_EQ(scanned->lastRow, parsed->lastRow) << what;
    EXPECT_EQ(scanned->lastColumn, parsed->lastColumn) << what;
}

TEST(XlsxExtent, ScanAgreesWithTheParseOnTrickyParts) {
    const char* parts[] = {
        "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"/></row></sheetData></worksheet>",
        // Tags in comments, CDATA and processing instructions are no cells.
        "<worksheet><!-- <row r=\"9\"><c r=\"Z9\"/></row> --><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<c r=\"Q1\"/>]]></t></is></c></row><?pi <c r=\"Y1\"?>"
        "</sheetData></worksheet>",
        // Character references, single quotes, '>' in values, blanks around '='.
        "<worksheet><sheetData><row r='&#51;' spans=\"1:2\"><c r = \"&#x43;3\" t=\"s\" x=\">\"><v>0</v></c></row>"
        "</sheetData></worksheet>",
        // Prefixed elements; a namespace declaration named r is no reference.
        "<x:worksheet xmlns:x=\"urn:s\"><x:sheetData><x:row xmlns:r=\"urn:r\" r=\"4\"><x:c r=\"D4\"/><x:c/></x:row>"
        "</x:sheetData></x:worksheet>",
        // Rows and cells without references follow on; a formatted empty row.
        "<worksheet><sheetData><row><c/><c/></row><row><c/></row><row r=\"7\" customFormat=\"1\"/>"
        "<row r=\"5\" customFormat=\"true\" s=\"2\"/></sheetData><cols><col min=\"1\" max=\"30\"/></cols></worksheet>",
        // Malformed references are skipped by both.
        "<worksheet><sheetData><row r=\"3\"><c r=\"3A\"/><c r=\"$B$3\"/><c r=\"\"/></row></sheetData></worksheet>",
        // Names the parser does not split at their last colon.
        "<worksheet xmlns:x=\"u\"><sheetData><row r=\"1\"><x:y:c r=\"E1\"/><c r=\"A1\" x:y:r=\"F1\"/></row>"
        "</sheetData></worksheet>",
        // Element names that start like a row or cell.
        "<worksheet><sheetData><rows r=\"8\"><cell r=\"H8\"/></rows><row r=\"2\"><c r=\"A2\"/></row></sheetData></worksheet>",
    };
    testsupport::TempDir dir;
    for (const char* xml : parts) {
        const ZipArchive zip(ZipOf(dir, xml));
        ExpectSame(zip, *zip.Find("s.xml"), "s.xml", xml);
    }
}

TEST(XlsxExtent, ScanAndParseBothRefuseRowsNoSheetHolds) {
    const char* parts[] = {
        // A row number that is no number, rows and columns beyond the sheet.
        "<worksheet><sheetData><row r=\"x\"/></sheetData></worksheet>",
        "<worksheet><sheetData><row r=\"99999999\"/></sheetData></worksheet>",
        "<worksheet><sheetData><row r=\"1\"><c r=\"ZZZZ1\"/></row></sheetData></worksheet>",
    };
    const platform::WorkbookLimits limits;
    testsupport::TempDir dir;
    for (const char* xml : parts) {
        const ZipArchive zip(ZipOf(dir, xml));
        const zip_uint64_t index = *zip.Find("s.xml");
        EXPECT_THROW(ParseSheetExtent(zip, index, "s.xml", limits), WorkbookError) << xml;
        EXPECT_THROW(ScanSheetExtent(zip, index, "s.xml", limits), WorkbookError) << xml;
    }
}

TEST(XlsxExtent, ScanGivesTheSameWhereverThePartIsCut) {
    const std::string xml =
        "<?xml version=\"1.0\"?><worksheet><!-- a -- comment --><sheetData><row r=\"12\" customFormat=\"1\">"
        "<c r=\"AB12\" t=\"inlineStr\"><is><t><![CDATA[ ]]> ]]&gt; </t></is></c></row><row r=\"3\"><c r='&#67;3'/>"
        "</row></sheetData></worksheet>";
    platform::WorkbookLimits limits;
    ExtentScanner whole(limits);
    ASSERT_TRUE(whole.Feed(xml));
    EXPECT_EQ(whole.extent.lastRow, 12);
    EXPECT_EQ(whole.extent.lastColumn, 28);
    for (std::size_t size = 1; size < 40; ++size) {
        ExtentScanner pieces(limits);
        for (std::size_t at = 0; at < xml.size(); at += size) ASSERT_TRUE(pieces.Feed(std::string_view(xml).substr(at, size)));
        EXPECT_EQ(pieces.extent.lastRow, 12) << size;
        EXPECT_EQ(pieces.extent.lastColumn, 28) << size;
    }
}

// Every worksheet of every fixture and of the .xlsx fuzz seeds.
TEST(XlsxExtent, ScanAgreesWithTheParseOnFixturesAndFuzzSeeds) {
    int sheets = 0;
    for (const char* folder : {"platform/workbook/testdata/workbooks", "platform/workbook/testdata/fuzz/workbook_fuzz"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testsupport::SourceDir() / folder)) {
            std::unique_ptr<ZipArchive> zip;
            try {
                zip = std::make_unique<ZipArchive>(entry.path());
            } catch (const WorkbookError&) {
                continue;  // no zip
            }
            const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
            for (zip_int64_t i = 0; i < count; ++i) {
                const std::string name = zip_get_name(zip->get(), static_cast<zip_uint64_t>(i), 0);
                if (name.find("worksheets/") == std::string::npos) continue;
                ExpectSame(*zip, static_cast<zip_uint64_t>(i), name, entry.path().string() + ":" + name);
                ++sheets;
            }
        }
    }
    EXPECT_GT(sheets, 5);
}

}  // namespace
