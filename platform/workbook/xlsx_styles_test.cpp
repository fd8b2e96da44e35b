#include "platform/workbook/xlsx_styles.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::workbook_detail;

TEST(XlsxStyles, EachCellFormatGetsTheKindOfItsNumberFormat) {
    testsupport::TempDir dir;
    // The book's own formats listed after the cell formats that use them;
    // cell style formats (<cellStyleXfs>) are no cell formats.
    const std::string styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs count=\"7\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"7\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/><xf/></cellXfs>"
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00&quot; &quot;[$₽-419]\"/>"
        "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/><numFmt numFmtId=\"165\" formatCode=\"[$-411]ggge&quot;年&quot;\"/></numFmts>"
        // A conditional format's number format is no cell format: id 165 stays a date.
        "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"165\" formatCode=\"0.00\"/></dxf></dxfs>"
        "</styleSheet>";
    const auto file = dir / "book.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE, &err);
    zip_file_add(z, "xl/styles.xml", zip_source_buffer(z, styles.data(), styles.size(), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    const ZipArchive zip(file);
    using K = NumberFormatKind;
    const auto kinds = ReadStyleKinds(zip, "xl/styles.xml", platform::WorkbookLimits{});
    // Id 14 redefined by the book as "0.00" is a plain number.
    EXPECT_EQ(*kinds, (std::vector<K>{K::Plain, K::Plain, K::Currency, K::Date, K::Currency, K::Plain, K::Plain}));
    EXPECT_TRUE(ReadStyleKinds(zip, "", platform::WorkbookLimits{})->empty());
    EXPECT_TRUE(ReadStyleKinds(zip, "xl/missing.xml", platform::WorkbookLimits{})->empty());
}

}  // namespace
