#include "kestrel/core/readers/price_list.h"

#include "tests/support/kestrel/price_list_reading.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ErrorKind;
using testing::ReadAll;
using testing::Workbooks;

// The input kind picks the reader: Excel a workbook (whatever its form),
// anything else delimited text.
TEST(OpenPriceList, TheInputKindPicksTheReader) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "price.csv", "a1;Стул\r\n");
    PriceListOptions text;
    text.InputFile = (dir / "price.csv").string();
    for (InputKind kind : {InputKind::Text, InputKind::Other}) {
        auto rows = OpenPriceList(kind, text);
        const int k = static_cast<int>(kind);
        EXPECT_EQ(rows->RowCount(), 1) << k;
        EXPECT_EQ(rows->ColumnCount(), kMinTextColumnCount) << k;
        EXPECT_EQ(ReadAll(*rows, 1), (std::vector<std::vector<std::string>>{{"a1"}})) << k;
    }
    // A text file is no workbook.
    EXPECT_EQ(ErrorKind([&] { OpenPriceList(InputKind::Excel, text); }), PriceListError::Kind::NotAWorkbook);

    PriceListOptions book;
    book.InputFile = Workbooks("cells.xlsx").string();
    auto rows = OpenPriceList(InputKind::Excel, book);
    EXPECT_EQ(rows->ColumnCount(), 7);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "Артикул");
}

}  // namespace
}  // namespace kestrel
