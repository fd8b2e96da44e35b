#include "kestrel/core/price_list.h"

#include "platform/cp1251.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrel {
namespace {

std::filesystem::path Workbooks(const char* name) {
    return testsupport::SourceDir() / "platform/testdata/workbooks" / name;
}

// All rows of a price list, as its fields 1..columns.
std::vector<std::vector<std::string>> ReadAll(PriceListRows& rows, int columns) {
    std::vector<std::vector<std::string>> out;
    while (rows.Next()) {
        std::vector<std::string> fields;
        for (int n = 1; n <= columns; ++n) fields.push_back(rows.Field(n));
        out.push_back(fields);
    }
    return out;
}

PriceListError::Kind ErrorKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const PriceListError& e) {
        EXPECT_NE(std::string(e.what()), "");
        return e.kind();
    }
    ADD_FAILURE() << "no PriceListError";
    return PriceListError::Kind::Damaged;
}

TEST(ToInteger, AsTheClassLibraryConverts) {
    EXPECT_EQ(ToInteger("7"), 7);
    EXPECT_EQ(ToInteger(" -3 "), -3);
    EXPECT_EQ(ToInteger("+12"), 12);
    for (const char* bad : {"", " ", "abc", "1.5", "7a", "99999999999"}) {
        try {
            ToInteger(bad);
            ADD_FAILURE() << bad;
        } catch (const PriceListError& e) {
            EXPECT_EQ(e.kind(), PriceListError::Kind::NotAnInteger);
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

class TextPriceListTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& utf8Text) {
        const auto file = dir_ / "price.csv";
        testsupport::WriteFile(file, platform::ToCp1251(utf8Text));
        return file;
    }
    testsupport::TempDir dir_;
};

TEST_F(TextPriceListTest, RowsBetweenFirstAndLast) {
    std::string text;
    for (int i = 1; i <= 12000; ++i) text += "a" + std::to_string(i) + ";Товар " + std::to_string(i) + ";1\r\n";
    PriceListOptions o;
    o.InputFile = "  " + Write(text).string() + " ";
    o.NomFirstStr = "";
    o.NomLastStr = "";
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 10000);
    EXPECT_EQ(rows->ColumnCount(), 50);
    int count = 0;
    std::string lastArticle;
    while (rows->Next()) {
        ++count;
        lastArticle = rows->Field(1);
    }
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(lastArticle, "a10000");

    o.NomFirstStr = "5";
    o.NomLastStr = "7";
    rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 3);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->CurrentRow(), 1);
    EXPECT_EQ(rows->Field(1), "a5");
    EXPECT_EQ(rows->Field(2), "Товар 5");
    ASSERT_TRUE(rows->Next());
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "a7");
    EXPECT_FALSE(rows->Next());

    // "0" means the same as blank; a last row beyond the default reads on.
    o.NomFirstStr = "0";
    o.NomLastStr = "11000";
    EXPECT_EQ(OpenTextPriceList(o)->RowCount(), 11000);
    // Every row outside the range: nothing.
    o.NomFirstStr = "13000";
    o.NomLastStr = "14000";
    EXPECT_EQ(OpenTextPriceList(o)->RowCount(), 0);
}

TEST_F(TextPriceListTest, LineEndsDelimitersAndShortLines) {
    PriceListOptions o;
    o.InputFile = Write("a;Стул со спинкой;12,50\rb;\"x, y\";7\nc\r\n\r\n;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;last").string();
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 5);
    EXPECT_EQ(rows->ColumnCount(), 61);  // the longest line
    const auto all = ReadAll(*rows, 3);
    using F = std::vector<std::string>;
    EXPECT_EQ(all[0], (F{"a", "Стул со спинкой", "12.50"}));
    EXPECT_EQ(all[1], (F{"b", "x. y", "7"}));
    EXPECT_EQ(all[2], (F{"c", "", ""}));
    EXPECT_EQ(all[3], (F{"", "", ""}));
    EXPECT_EQ(all[4], (F{"", "", ""}));

    o.Delimiter = ",";
    o.InputFile = Write("a,\"Стол, большой\",1 250\n").string();
    rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(2), "Стол, большой");
    EXPECT_EQ(rows->Field(3), "1 250");
    EXPECT_EQ(rows->Field(51), "");  // beyond C
    EXPECT_EQ(rows->Field(0), "");
}

TEST_F(TextPriceListTest, TrimmingByRunMode) {
    PriceListOptions o;
    o.InputFile = Write("  a ;b; c  \n").string();
    auto rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    // Blanks inside the line are protected; only the line's ends are trimmed.
    EXPECT_EQ(rows->Field(1), "a ");
    EXPECT_EQ(rows->Field(3), " c");
    o.mode = RunMode::Scheduled;
    rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "  a ");
    EXPECT_EQ(rows->Field(3), " c  ");
}

TEST_F(TextPriceListTest, EncodingAndErrors) {
    PriceListOptions o;
    const auto file = dir_ / "utf8.csv";
    testsupport::WriteFile(file, "\xEF\xBB\xBF" "a;Стул\n");
    o.InputFile = file.string();
    auto rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "a");
    EXPECT_EQ(rows->Field(2), "Стул");

    using K = PriceListError::Kind;
    o.InputFile = (dir_ / "missing.csv").string();
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::FileMissing);
    o.InputFile = dir_.path().string();
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::FileMissing);
    o.InputFile = file.string();
    o.NomFirstStr = "первая";
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::NotAnInteger);
}

TEST(LinePriceList, YmlOfferLines) {
    auto rows = MakeLinePriceList({"17,Стул мягкий,Описание. с точкой,Описание. с точкой,,1250.5,,,,,3"},
                                  kYmlColumnCount, RunMode::Interactive);
    EXPECT_EQ(rows->RowCount(), 1);
    EXPECT_EQ(rows->ColumnCount(), 50);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "17");
    EXPECT_EQ(rows->Field(2), "Стул мягкий");
    EXPECT_EQ(rows->Field(5), "");
    EXPECT_EQ(rows->Field(6), "1250.5");
    EXPECT_EQ(rows->Field(11), "3");
    EXPECT_FALSE(rows->Next());
}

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
    EXPECT_EQ(rows->RowCount(), 6);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "  a2  ");
    EXPECT_EQ(rows->Field(5), "15.03.2023 18:00:00");
    EXPECT_EQ(rows->Field(8), "");
    int more = 0;
    while (rows->Next()) ++more;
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

TEST(SpreadsheetPriceList, Errors) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "price.xlsx", "a;b;c\n");
    using K = PriceListError::Kind;
    PriceListOptions o;
    o.InputFile = (dir / "missing.xlsx").string();
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::FileMissing);
    o.InputFile = (dir / "price.xlsx").string();
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAWorkbook);
    o.InputFile = Workbooks("cells.xlsx").string();
    o.NomLista = "3";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::SheetOutOfRange);
    o.NomLista = "";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAnInteger);
    o.NomLista = "1";
    o.NomLastStr = "x";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::NotAnInteger);
    o.NomLastStr = "-2";
    EXPECT_EQ(ErrorKind([&] { OpenSpreadsheetPriceList(o); }), K::BadRange);
}

}  // namespace
}  // namespace kestrel
