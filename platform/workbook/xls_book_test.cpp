// The .xls records read in this process (the reading program's own work).
#include "platform/workbook/xls_book.h"
#include "platform/workbook/xls_container.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using platform::CellText;
using platform::CellValue;
using platform::WorkbookError;
using platform::xls::Book;
using V = std::vector<std::string>;

std::string FixtureBytes(const char* name) {
    return testsupport::ReadFile(testsupport::SourceDir() / "platform/workbook/testdata/workbooks" / name);
}

std::unique_ptr<Book> OpenBook(const std::string& file) {
    return std::make_unique<Book>(platform::xls::WorkbookStream(file, 1u << 30), platform::WorkbookLimits{});
}

// Every stored row as texts (empty cells kept, so columns line up).
std::map<int, V> Rows(platform::SheetReader& sheet) {
    std::map<int, V> out;
    int row = 0;
    std::vector<CellValue> cells;
    while (sheet.NextRow(row, cells)) {
        V texts;
        for (const auto& c : cells) texts.push_back(CellText(c));
        out[row] = texts;
    }
    return out;
}

WorkbookError::Kind KindOf(const std::string& file) {
    try {
        auto book = OpenBook(file);
        for (int n = 1; n <= book->WorksheetCount(); ++n) Rows(*book->OpenSheet(n));
    } catch (const WorkbookError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "read without an error";
    return WorkbookError::Kind::FileMissing;
}

TEST(XlsBook, RecordsRealFilesHoldThatSimpleWritersDoNot) {
    // Chart and macro sheets before the worksheet; a stream named "WORKBOOK".
    auto book = OpenBook(FixtureBytes("biff8-odd.xls"));
    ASSERT_EQ(book->WorksheetCount(), 1);
    auto sheet = book->OpenSheet(1);
    // The stored dimension says A1:C3; the cells reach J7. The embedded
    // chart's own number is no cell of the sheet.
    EXPECT_EQ(sheet->Extent().lastRow, 7);
    EXPECT_EQ(sheet->Extent().lastColumn, 10);
    const auto rows = Rows(*sheet);
    // Stored right to left: an empty shared string; one split across a
    // CONTINUE record that switches from UTF-16 to 8-bit characters.
    EXPECT_EQ(rows.at(2), (V{"Артикул", "", "Цена руб ABC"}));
    EXPECT_EQ(rows.at(3), (V{"12,34", "3", "15.03.2023"}));
    // Formatted blanks, #N/A and #NULL! read empty, a boolean its name.
    EXPECT_EQ(rows.at(4), (V{"", "", "", "", "True"}));
    // Stored before row 2; a rich string.
    EXPECT_EQ(rows.at(5), (V{"последняя", "богатая"}));
    // Formula results: text from the STRING record after a shared formula,
    // an empty text, an error, a boolean, a date with a time in two formats.
    EXPECT_EQ(rows.at(6), (V{"итог", "", "", "True", "15.03.2023 6:00:00", "15.03.2023 18:00:00"}));
    EXPECT_EQ(rows.at(7).at(9), "метка");
    EXPECT_EQ(rows.size(), 6u);
}

TEST(XlsBook, OldFormatsAndCodePages) {
    struct Case {
        const char* file;
        int lastRow, lastColumn;
        std::map<int, V> rows;
    } cases[] = {
        {"biff2.xls", 3, 3, {{1, {"Кресло", "42", "12,5"}}, {2, {"15.03.2023", "15.03.2023 18:00:00", "True"}},
                             {3, {"", "7,25"}}}},
        {"biff3.xls", 3, 3, {{1, {"Стол 3", "19,99", "16.07.2023"}}, {2, {"30.12.1899 6:00:00", "False", "итог"}},
                             {3, {"True"}}}},
        {"biff4.xls", 3, 3, {{1, {"Стол 4", "19,99", "16.07.2023"}}, {2, {"30.12.1899 6:00:00", "False", "итог"}},
                             {3, {"True"}}}},
        // No CODEPAGE: Windows-1251. The stored dimension claims 65536 rows.
        {"biff5-no-codepage.xls", 4, 3, {{1, {"Артикул", "5", "12,5"}}, {2, {"Цена, руб.", "15.03.2023 12:00:00", "Ёлка"}},
                                         {3, {"Ёлка"}}, {4, {"", "богатый"}}}},
        {"biff5-mac-cyrillic.xls", 4, 3, {{1, {"Артикул", "5", "12,5"}}, {2, {"Цена, руб.", "15.03.2023 12:00:00", "Ёлка"}},
                                          {3, {"Ёлка"}}, {4, {"", "богатый"}}}},
        // Windows-1258: a letter and its combining mark read as one letter,
        // the last letter of a text included.
        {"biff5-vietnamese.xls", 4, 3, {{1, {"Giá cả", "5", "12,5"}}, {2, {"Bàn", "15.03.2023 12:00:00", "Cà phê"}},
                                        {3, {"Cà phê"}}, {4, {"", "Giá"}}}},
    };
    for (const auto& c : cases) {
        auto book = OpenBook(FixtureBytes(c.file));
        ASSERT_EQ(book->WorksheetCount(), 1) << c.file;
        auto sheet = book->OpenSheet(1);
        EXPECT_EQ(sheet->Extent().lastRow, c.lastRow) << c.file;
        EXPECT_EQ(sheet->Extent().lastColumn, c.lastColumn) << c.file;
        EXPECT_EQ(Rows(*sheet), c.rows) << c.file;
    }
}

TEST(XlsBook, OnlyWorksheetsAreCounted) {
    // A dialog sheet first (a worksheet substream marked as dialog).
    auto book = OpenBook(FixtureBytes("biff8-dialog.xls"));
    ASSERT_EQ(book->WorksheetCount(), 2);
    EXPECT_EQ(Rows(*book->OpenSheet(1)).at(1), V{"первый"});
    EXPECT_EQ(Rows(*book->OpenSheet(2)).at(1), V{"второй"});
}

TEST(XlsBook, BrokenAndForeignFilesGiveErrors) {
    using K = WorkbookError::Kind;
    EXPECT_EQ(KindOf(FixtureBytes("biff8-password.xls")), K::PasswordProtected);
    // A compound file without a workbook stream.
    std::string other = FixtureBytes("biff8-dialog.xls");
    const std::string name = std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    const auto at = other.find(name);
    ASSERT_NE(at, std::string::npos);
    other.replace(at, 2, std::string("X\0", 2));
    EXPECT_EQ(KindOf(other), K::NotAWorkbook);
    // Cut short at every few bytes: an error or fewer cells, never a crash.
    const std::string whole = FixtureBytes("biff3.xls");
    for (std::size_t n = 1; n < whole.size(); n += 7) {
        try {
            auto book = OpenBook(whole.substr(0, n));
            for (int s = 1; s <= book->WorksheetCount(); ++s) Rows(*book->OpenSheet(s));
        } catch (const WorkbookError& e) {
            EXPECT_TRUE(e.kind() == K::Damaged) << n << " " << e.what();
        }
    }
    // A shared-string index beyond the table.
    std::string badIndex = FixtureBytes("biff8-odd.xls");
    const std::string labelSst = std::string("\xFD\x00\x0A\x00\x04\x00\x00\x00\x0F\x00\x04\x00\x00\x00", 14);
    const auto cell = badIndex.find(labelSst);
    ASSERT_NE(cell, std::string::npos);
    badIndex[cell + 10] = '\x63';
    EXPECT_EQ(KindOf(badIndex), K::Damaged);
}

}  // namespace
