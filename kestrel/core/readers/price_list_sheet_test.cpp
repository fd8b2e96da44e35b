/*
 * Checks the spreadsheet reader through its public interface, on small fixture workbooks. Each
 * test fills a PriceListOptions, opens a reader from it and compares the counts and cell texts, or
 * the kind of error, with fixed expectations. The options object is changed step by step within a
 * test, so a later case inherits the settings made before it.
 */
#include "kestrel/core/readers/price_list_sheet.h"

#include "tests/support/kestrel/price_list_reading.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ErrorKind;
using testing::ReadAll;
using testing::Workbooks;

TEST(SpreadsheetPriceList, RowsAndColumnsOfTheSheet) {
    PriceListOptions o;
    o.InputFile = Workbooks("cells.xlsx").string();
    o.NomFirstStr = "";
    auto rows = OpenSpreadsheetPriceList(o);
    EXPECT_EQ(rows->RowCount(), 5);
    EXPECT_EQ(rows->ColumnCount(), 7);  // the formatted empty column G
    const auto all = ReadAll(*rows, 3);
    using F = std::vector<std::string>;
    EXPECT_EQ(all[0], (F{"Артикул", "Наименование", "Цена"}));
    EXPECT_EQ(all[1], (F{"a1", "Стул со спинкой", "12,5"}));
    EXPECT_EQ(all[2][0], "a2");  // trimmed in the interactive run
    EXPECT_EQ(all[3], (F{"", "", ""}));  // row 4 holds nothing
    EXPECT_EQ(all[4][2], "1E20");

    o.mode = RunMode::Scheduled;
    o.NomFirstStr = "3";
    o.NomLastStr = "8";  // beyond the last used row: empty rows
    rows = OpenSpreadsheetPriceList(o);
    // Both bounds are inclusive: rows 3 to 8 make 6, though the sheet's used rows end at 5.
    EXPECT_EQ(rows->RowCount(), 6);
    ASSERT_TRUE(rows->Next());
    // Fields count from 1, and the scheduled run keeps the blanks that the interactive run trimmed
    // above.
    EXPECT_EQ(rows->Field(1), "  a2  ");
    EXPECT_EQ(rows->Field(5), "15.03.2023 18:00:00");
    // Column 8 lies past the sheet's 7 columns and reads as empty text.
    EXPECT_EQ(rows->Field(8), "");
    int more = 0;
    while (rows->Next()) ++more;
    // Row 3 is already taken, which leaves rows 4 to 8.
    EXPECT_EQ(more, 5);

    o.NomLista = "2";
    o.NomFirstStr = "1";
    o.NomLastStr = "";
    rows = OpenSpreadsheetPriceList(o);
    EXPECT_EQ(rows->RowCount(), 1);
    EXPECT_EQ(rows->ColumnCount(), 1);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "второй лист");
}

TEST(SpreadsheetPriceList, XlsAndXlsxReadAlike) {
    PriceListOptions a;
    a.InputFile = Workbooks("same.xlsx").string();
    PriceListOptions b = a;
    b.InputFile = Workbooks("same.xls").string();
    auto ra = OpenSpreadsheetPriceList(a);
    auto rb = OpenSpreadsheetPriceList(b);
    EXPECT_EQ(ra->RowCount(), rb->RowCount());
    EXPECT_EQ(ra->ColumnCount(), rb->ColumnCount());
    EXPECT_EQ(ReadAll(*ra, 5), ReadAll(*rb, 5));
}

// Each lambda only opens the reader, so these errors must come from opening, before the first
// Next().
TEST(SpreadsheetPriceList, Errors) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "price.xlsx", "a;b;c\n");
    using K = PriceListError::Kind;
    PriceListOptions o;
    o.InputFile = (dir / "missing.xlsx").string();
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::FileMissing);
    o.InputFile = (dir / "price.xlsx").string();
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAWorkbook);
    // An encrypted book is no workbook a run can read either.
    o.InputFile = Workbooks("biff8-password.xls").string();
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAWorkbook);
    o.InputFile = Workbooks("cells.xlsx").string();
    o.NomLista = "3";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::SheetOutOfRange);
    o.NomLista = "";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAnInteger);
    // A valid sheet number again, so that the last row alone causes the error.
    o.NomLista = "1";
    o.NomLastStr = "x";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAnInteger);
    o.NomLastStr = "-2";
    // "-2" does parse as an integer, so it fails as a range instead.
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::BadRange);
}

}  // namespace
}  // namespace kestrel
