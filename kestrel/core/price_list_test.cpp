#include "kestrel/core/price_list.h"

#include "kestrel/core/testing/price_list_reading.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ErrorKind;
using testing::ReadAll;
using testing::Workbooks;

// The input kind picks the reader: "xls" a workbook (whatever its form),
// anything else delimited text.
TEST(OpenPriceList, TheInputKindPicksTheReader) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "price.csv", "a1;Стул\r\n");
    PriceListOptions text;
    text.InputFile = (dir / "price.csv").string();
    for (const char* kind : {"csv", "txt"}) {
        auto rows = OpenPriceList(kind, text);
        EXPECT_EQ(rows->RowCount(), 1) << kind;
        EXPECT_EQ(rows->ColumnCount(), kMinTextColumnCount) << kind;
        EXPECT_EQ(ReadAll(*rows, 1), (std::vector<std::vector<std::string>>{{"a1"}})) << kind;
    }
    // A text file is no workbook.
    EXPECT_EQ(ErrorKind([&] { OpenPriceList("xls", text); }), PriceListError::Kind::NotAWorkbook);

    PriceListOptions book;
    book.InputFile = Workbooks("cells.xlsx").string();
    auto rows = OpenPriceList("xls", book);
    EXPECT_EQ(rows->ColumnCount(), 7);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "Артикул");
}

}  // namespace
}  // namespace kestrel
