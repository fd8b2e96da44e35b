#include "platform/workbook/workbook.h"

#include "platform/text/date_time.h"
#include "platform/workbook/workbook_internal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <functional>
#include <map>

namespace {

using platform::CellText;
using platform::CellValue;
using platform::Workbook;
using platform::WorkbookError;

std::filesystem::path Fixture(const char* name) {
    return testsupport::SourceDir() / "platform/workbook/testdata/workbooks" / name;
}

// Every stored row of a sheet as texts.
std::map<int, std::vector<std::string>> ReadTexts(platform::SheetReader& sheet) {
    std::map<int, std::vector<std::string>> out;
    int row = 0;
    std::vector<CellValue> cells;
    while (sheet.NextRow(row, cells)) {
        std::vector<std::string> texts;
        for (const auto& c : cells) texts.push_back(CellText(c));
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        if (!texts.empty()) out[row] = texts;
    }
    return out;
}

WorkbookError::Kind ErrorKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()), "");
        return e.kind();
    }
    ADD_FAILURE() << "no WorkbookError";
    return WorkbookError::Kind::Damaged;
}

class XlsxCells : public ::testing::TestWithParam<std::size_t> {};

// Also with the string table moved to a temporary file from its first byte.
INSTANTIATE_TEST_SUITE_P(StringTableInMemoryOrSpilled, XlsxCells, ::testing::Values(std::size_t{1} << 20, std::size_t{1}));

TEST_P(XlsxCells, AsARussianSystemShowsThem) {
    platform::WorkbookLimits limits;
    limits.sharedStringsInMemoryBytes = GetParam();
    auto book = Workbook::Open(Fixture("cells.xlsx"), limits);
    EXPECT_EQ(book->kind(), platform::WorkbookKind::Xlsx);
    // The chart sheet between the two worksheets is not counted.
    EXPECT_EQ(book->WorksheetCount(), 2);
    auto sheet = book->OpenSheet(1);
    // The formatted empty cell G5 is the last used cell.
    EXPECT_EQ(sheet->Extent().lastRow, 5);
    EXPECT_EQ(sheet->Extent().lastColumn, 7);
    const auto rows = ReadTexts(*sheet);
    using V = std::vector<std::string>;
    EXPECT_EQ(rows.at(1), (V{"Артикул", "Наименование", "Цена"}));
    // Inline rich text without its phonetic run, a fraction with a comma even
    // under a money format, a formula by its cached value, a built-in date format,
    // a boolean.
    EXPECT_EQ(rows.at(2), (V{"a1", "Стул со спинкой", "12,5", "25", "15.03.2023", "True"}));
    // A formula string, error cells as empty text, a custom date-time format.
    EXPECT_EQ(rows.at(3), (V{"  a2  ", "ab", "1234567,891", "", "15.03.2023 18:00:00", "False"}));
    EXPECT_EQ(rows.count(4), 0u);
    // Escaped characters, large and small numbers; a formula never calculated is
    // empty.
    EXPECT_EQ(rows.at(5), (V{"xAy", "", "1E20", "1E-5"}));

    auto second = book->OpenSheet(2);
    EXPECT_EQ(ReadTexts(*second).at(1), (V{"второй лист"}));
}

TEST(Workbook, Date1904System) {
    auto book = Workbook::Open(Fixture("date1904.xlsx"));
    auto rows = ReadTexts(*book->OpenSheet(1));
    EXPECT_EQ(rows.at(1)[0], "01.01.1904");
    EXPECT_EQ(rows.at(2)[0], "02.01.1904 6:00:00");
}

TEST(Workbook, XlsAndXlsxOfTheSameSheetGiveTheSameRows) {
    auto xlsx = Workbook::Open(Fixture("same.xlsx"));
    auto xls = Workbook::Open(Fixture("same.xls"));
    EXPECT_EQ(xls->kind(), platform::WorkbookKind::Xls);
    EXPECT_EQ(xls->WorksheetCount(), 2);
    auto a = xlsx->OpenSheet(1);
    auto b = xls->OpenSheet(1);
    EXPECT_EQ(a->Extent().lastRow, 4);
    EXPECT_EQ(a->Extent().lastColumn, 5);
    EXPECT_EQ(b->Extent().lastRow, a->Extent().lastRow);
    EXPECT_EQ(b->Extent().lastColumn, a->Extent().lastColumn);
    const auto rowsA = ReadTexts(*a);
    EXPECT_EQ(rowsA, ReadTexts(*b));
    using V = std::vector<std::string>;
    EXPECT_EQ(rowsA.at(2), (V{"a1", "Стул со спинкой", "12,5", "15.03.2023", "3"}));
    EXPECT_EQ(rowsA.at(3), (V{"a2", "Стол, большой", "1250", "15.03.2023 18:30:05", "0,25"}));
    EXPECT_EQ(rowsA.at(4), (V{"a3", "", "-7", "", "100000"}));
    EXPECT_EQ(ReadTexts(*xls->OpenSheet(2)).at(1), (V{"второй лист"}));
}

TEST(Workbook, KindIsToldByContentNotByName) {
    testsupport::TempDir dir;
    std::filesystem::copy_file(Fixture("same.xls"), dir / "price.xlsx");
    std::filesystem::copy_file(Fixture("same.xlsx"), dir / "price.xls");
    EXPECT_EQ(Workbook::Open(dir / "price.xlsx")->kind(), platform::WorkbookKind::Xls);
    EXPECT_EQ(Workbook::Open(dir / "price.xls")->kind(), platform::WorkbookKind::Xlsx);
}

TEST(Workbook, ClearErrors) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "text.xlsx", "a;b;c\r\n");
    testsupport::WriteFile(dir / "empty.xls", "");
    // A zip that holds no workbook.
    {
        int err = 0;
        zip_t* z = zip_open((dir / "other.xlsx").c_str(), ZIP_CREATE, &err);
        ASSERT_NE(z, nullptr);
        const char body[] = "hello";
        zip_source_t* src = zip_source_buffer(z, body, 5, 0);
        zip_file_add(z, "readme.txt", src, 0);
        zip_close(z);
    }
    // A package of another kind: a text document.
    {
        int err = 0;
        zip_t* z = zip_open((dir / "letter.xlsx").c_str(), ZIP_CREATE, &err);
        ASSERT_NE(z, nullptr);
        static const std::string rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
        static const std::string doc = "<document><body/></document>";
        zip_file_add(z, "_rels/.rels", zip_source_buffer(z, rels.data(), rels.size(), 0), 0);
        zip_file_add(z, "word/document.xml", zip_source_buffer(z, doc.data(), doc.size(), 0), 0);
        zip_close(z);
    }
    using K = WorkbookError::Kind;
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "letter.xlsx"); }), K::NotAWorkbook);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "missing.xlsx"); }), K::FileMissing);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir.path()); }), K::FileMissing);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "text.xlsx"); }), K::NotAWorkbook);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "empty.xls"); }), K::NotAWorkbook);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "other.xlsx"); }), K::NotAWorkbook);
    for (const char* name : {"cells.xlsx", "same.xls"}) {
        auto book = Workbook::Open(Fixture(name));
        EXPECT_EQ(ErrorKind([&] { book->OpenSheet(0); }), K::SheetOutOfRange) << name;
        EXPECT_EQ(ErrorKind([&] { book->OpenSheet(3); }), K::SheetOutOfRange) << name;
    }
}

// A copy of cells.xlsx with one part replaced.
std::filesystem::path WithPart(const testsupport::TempDir& dir, const char* part, const std::string& body) {
    const auto file = dir / "patched.xlsx";
    std::filesystem::copy_file(Fixture("cells.xlsx"), file, std::filesystem::copy_options::overwrite_existing);
    int err = 0;
    zip_t* z = zip_open(file.c_str(), 0, &err);
    EXPECT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
    EXPECT_GE(zip_file_add(z, part, src, ZIP_FL_OVERWRITE), 0);
    EXPECT_EQ(zip_close(z), 0);
    return file;
}

TEST(Workbook, DamagedAndHostileFilesGiveErrors) {
    testsupport::TempDir dir;
    using K = WorkbookError::Kind;
    // Cut short, and with the compressed data overwritten.
    const std::string whole = testsupport::ReadFile(Fixture("cells.xlsx"));
    testsupport::WriteFile(dir / "short.xlsx", whole.substr(0, whole.size() / 2));
    std::string flipped = whole;
    for (std::size_t i = 200; i < 600; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    testsupport::WriteFile(dir / "flipped.xlsx", flipped);
    for (const char* name : {"short.xlsx", "flipped.xlsx"}) {
        try {
            auto book = Workbook::Open(dir / name);
            for (int n = 1; n <= book->WorksheetCount(); ++n) {
                auto sheet = book->OpenSheet(n);
                int row = 0;
                std::vector<CellValue> cells;
                while (sheet->NextRow(row, cells)) {
                }
            }
            ADD_FAILURE() << name << " read without an error";
        } catch (const WorkbookError& e) {
            EXPECT_NE(e.kind(), K::SheetOutOfRange) << name;
        }
    }

    // A file that makes the .xls library read beyond its buffers: the library
    // runs in a child process, so at worst the child ends and the book is
    // reported damaged.
    try {
        auto book = Workbook::Open(testsupport::SourceDir() / "platform/workbook/testdata/fuzz/workbook_fuzz/xls-bad-codepage-string.xls");
        for (int n = 1; n <= book->WorksheetCount(); ++n) {
            auto sheet = book->OpenSheet(n);
            int row = 0;
            std::vector<CellValue> cells;
            while (sheet->NextRow(row, cells)) {
            }
        }
        ADD_FAILURE() << "read without an error";
    } catch (const WorkbookError& e) {
        EXPECT_TRUE(e.kind() == K::NotAWorkbook || e.kind() == K::Damaged) << e.what();
    }

    // No document type declarations, so no entities from outside.
    const auto withDtd = WithPart(dir, "xl/worksheets/sheet1.xml",
                                  "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                  "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>&x;</v></c></row>"
                                  "</sheetData></worksheet>");
    auto book = Workbook::Open(withDtd);
    EXPECT_EQ(ErrorKind([&] { book->OpenSheet(1); }), K::Damaged);

    // A string index beyond the table, and rows out of order.
    const auto badIndex = WithPart(dir, "xl/worksheets/sheet1.xml",
                                   "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>999</v></c></row>"
                                   "</sheetData></worksheet>");
    book = Workbook::Open(badIndex);
    EXPECT_EQ(ErrorKind([&] {
                  auto sheet = book->OpenSheet(1);
                  int row = 0;
                  std::vector<CellValue> cells;
                  sheet->NextRow(row, cells);
              }),
              K::Damaged);
    const auto backwards = WithPart(dir, "xl/worksheets/sheet1.xml",
                                    "<worksheet><sheetData><row r=\"2\"/><row r=\"1\"/></sheetData></worksheet>");
    book = Workbook::Open(backwards);
    EXPECT_EQ(ErrorKind([&] {
                  auto sheet = book->OpenSheet(1);
                  int row = 0;
                  std::vector<CellValue> cells;
                  while (sheet->NextRow(row, cells)) {
                  }
              }),
              K::Damaged);
}

// Reads every sheet of a book to its end.
void ReadAll(const std::filesystem::path& file, const platform::WorkbookLimits& limits = {}) {
    auto book = Workbook::Open(file, limits);
    for (int n = 1; n <= book->WorksheetCount(); ++n) ReadTexts(*book->OpenSheet(n));
}

TEST(Workbook, XlsAndItsXlsxTwinFromTheSameProgramAgree) {
    // Written by Gnumeric: a selling price that is a formula on every row,
    // booleans, a date with a time, a time alone, pasted and computed errors.
    auto xls = Workbook::Open(Fixture("gnumeric-prices.xls"));
    auto xlsx = Workbook::Open(Fixture("gnumeric-prices.xlsx"));
    ASSERT_EQ(xls->WorksheetCount(), 2);
    ASSERT_EQ(xlsx->WorksheetCount(), 2);
    auto a = xls->OpenSheet(1);
    auto b = xlsx->OpenSheet(1);
    // A formatted empty cell, J35, is the last used cell.
    EXPECT_EQ(a->Extent().lastRow, 35);
    EXPECT_EQ(a->Extent().lastColumn, 10);
    EXPECT_EQ(b->Extent().lastRow, 35);
    EXPECT_EQ(b->Extent().lastColumn, 10);
    const auto rows = ReadTexts(*a);
    EXPECT_EQ(rows, ReadTexts(*b));
    using V = std::vector<std::string>;
    EXPECT_EQ(rows.at(2), (V{"A001", "Товар «1», синий", "107,5", "134,375", "True", "02.03.2023 1:07:13",
                             "30.12.1899 1:11:17"}));
    EXPECT_EQ(rows.at(4).at(7), "дорого");
    EXPECT_EQ(rows.at(5).at(7), "True");
    EXPECT_EQ(rows.at(33), (V{"итого", "", "", "8109,375"}));
    for (int r = 2; r <= 31; ++r) EXPECT_NE(rows.at(r).at(3), "") << r;
    EXPECT_EQ(ReadTexts(*xls->OpenSheet(2)), ReadTexts(*xlsx->OpenSheet(2)));
}

TEST(Workbook, CurrencyFormatsRoundToFourPlacesInBothKinds) {
    // Column A names the format of B (1234,567891) and C (-0,00005).
    for (const char* name : {"gnumeric-currency.xls", "gnumeric-currency.xlsx"}) {
        const auto rows = ReadTexts(*Workbook::Open(Fixture(name))->OpenSheet(1));
        std::map<std::string, std::vector<std::string>> byFormat;
        for (const auto& [row, texts] : rows) byFormat[texts.at(0)] = {texts.at(1), texts.size() > 2 ? texts[2] : ""};
        using V = std::vector<std::string>;
        EXPECT_EQ(byFormat.at("0.00"), (V{"1234,567891", "-5E-5"})) << name;
        EXPECT_EQ(byFormat.at("#,##0.00 [$₽-419]"), (V{"1234,5679", "0"})) << name;
        EXPECT_EQ(byFormat.at("#,##0.00 $"), (V{"1234,5679", "0"})) << name;
        EXPECT_EQ(byFormat.at("# ##0.00 руб"), (V{"1234,5679", "0"})) << name;
        // A language tag and a symbol in quotes make no money format.
        EXPECT_EQ(byFormat.at("#,##0.00 [$-419]"), (V{"1234,567891", "-5E-5"})) << name;
        EXPECT_EQ(byFormat.at("#,##0.00\" ₽\""), (V{"1234,567891", "-5E-5"})) << name;
    }
}

TEST(Workbook, FormatCodesForMoney) {
    using platform::workbook_detail::IsCurrencyFormatCode;
    for (const char* code : {"#,##0.00\\ \\₽", "#,##0р.", "0.00 руб.", "$#,##0", "[$€-407] #,##0.00", "£0",
                             "[$USD] 0.00", "0.00 ¥"}) {
        EXPECT_TRUE(IsCurrencyFormatCode(code)) << code;
    }
    for (const char* code : {"0.00", "#,##0\"р.\"", "[$-419]0.00", "[Red]0.00", "General", "\"$\"0"}) {
        EXPECT_FALSE(IsCurrencyFormatCode(code)) << code;
    }
    EXPECT_TRUE(platform::workbook_detail::IsBuiltInCurrencyFormat(7));
    EXPECT_TRUE(platform::workbook_detail::IsBuiltInCurrencyFormat(44));
    EXPECT_FALSE(platform::workbook_detail::IsBuiltInCurrencyFormat(4));
    // Halves go to the even neighbour, as the Currency type rounds.
    EXPECT_EQ(platform::workbook_detail::RoundCurrency(0.03125), 0.0312);
    EXPECT_EQ(platform::workbook_detail::RoundCurrency(0.09375), 0.0938);
    EXPECT_EQ(platform::workbook_detail::RoundCurrency(-1234.567891), -1234.5679);
    EXPECT_EQ(platform::workbook_detail::RoundCurrency(1e300), 1e300);
}

TEST(Workbook, FilesThatAreNoWorkbookOfOursSayWhatTheyAre) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "xml2003.xls",
                           "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
                           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"></Workbook>");
    testsupport::WriteFile(dir / "page.xls", "\xEF\xBB\xBF<!DOCTYPE html>\n<HTML><body><table></table></body></html>");
    using K = WorkbookError::Kind;
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "xml2003.xls"); }), K::XmlSpreadsheet);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(dir / "page.xls"); }), K::WebPage);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(Fixture("webpage.xls")); }), K::WebPage);
    EXPECT_EQ(ErrorKind([&] { Workbook::Open(Fixture("biff8-password.xls")); }), K::PasswordProtected);
    try {
        Workbook::Open(Fixture("biff8-password.xls"));
    } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find("паролем"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("biff8-password.xls"), std::string::npos) << e.what();
    }
}

TEST(Workbook, XlsSheetsOfOneBookAreReadOneAtATime) {
    auto book = Workbook::Open(Fixture("biff8-dialog.xls"));
    ASSERT_EQ(book->WorksheetCount(), 2);
    auto first = book->OpenSheet(1);
    auto second = book->OpenSheet(2);  // ends the rows of the first
    int row = 0;
    std::vector<CellValue> cells;
    EXPECT_FALSE(first->NextRow(row, cells));
    EXPECT_EQ(ReadTexts(*second).at(1), std::vector<std::string>{"второй"});
    EXPECT_EQ(ReadTexts(*book->OpenSheet(1)).at(1), std::vector<std::string>{"первый"});
}

// A stand-in for the .xls reading program.
class XlsReaderProgram : public ::testing::Test {
protected:
    void TearDown() override { platform::workbook_detail::SetXlsReaderProgram({}); }
    void Use(const std::string& script) {
        const auto program = dir_ / "reader";
        testsupport::WriteFile(program, "#!/bin/sh\n" + script + "\n");
        ::chmod(program.c_str(), 0700);
        platform::workbook_detail::SetXlsReaderProgram(program);
    }
    testsupport::TempDir dir_;
};

TEST_F(XlsReaderProgram, ItsEndTimeOutAndGarbageReadAsADamagedBook) {
    platform::WorkbookLimits quick;
    quick.xlsSeconds = 1;
    quick.xlsSecondsPerMiB = 0;
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"kill -SEGV $$", "повреждена"},
        {"exit 0", "повреждена"},
        {"printf 'garbage'", "повреждена"},
        {"exec sleep 600", "отведённое время"},  // never answers: ended at the limit
    };
    for (const auto& c : cases) {
        Use(c.script);
        try {
            ReadAll(Fixture("same.xls"), quick);
            ADD_FAILURE() << c.script << ": read without an error";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), WorkbookError::Kind::Damaged) << c.script;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.script << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("same.xls"), std::string::npos) << e.what();
        }
    }
    // A program that cannot be started.
    platform::workbook_detail::SetXlsReaderProgram(dir_ / "missing");
    EXPECT_EQ(ErrorKind([&] { ReadAll(Fixture("same.xls")); }), WorkbookError::Kind::Damaged);
}

TEST(Workbook, XlsBeyondItsMemoryIsTooLarge) {
    platform::WorkbookLimits small;
    small.xlsMemoryBytes = 4096;  // less than the file needs
    EXPECT_EQ(ErrorKind([&] { ReadAll(Fixture("same.xls"), small); }), WorkbookError::Kind::TooLarge);
}

TEST(Workbook, XlsxEdgeCasesReadAsOtherReadersReadThem) {
    testsupport::TempDir dir;
    using V = std::vector<std::string>;
    // A time alone in a date cell; an empty value in number, string and
    // boolean cells.
    const auto file = WithPart(dir, "xl/worksheets/sheet1.xml",
                               "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"d\"><v>10:30:15</v></c>"
                               "<c r=\"B1\" t=\"d\"><v>2024-03-05</v></c><c r=\"C1\"><v/></c>"
                               "<c r=\"D1\" t=\"s\"><v></v></c><c r=\"E1\" t=\"b\"><v/></c><c r=\"F1\"><v>1</v></c>"
                               "</row></sheetData></worksheet>");
    const auto rows = ReadTexts(*Workbook::Open(file)->OpenSheet(1));
    EXPECT_EQ(rows.at(1), (V{"30.12.1899 10:30:15", "05.03.2024", "", "", "", "1"}));

    // Part names written with "\" between folders.
    const auto backslashed = dir / "backslashed.xlsx";
    {
        int err = 0;
        zip_t* in = zip_open(Fixture("cells.xlsx").c_str(), ZIP_RDONLY, &err);
        zip_t* out = zip_open(backslashed.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        std::vector<std::string> bodies(static_cast<std::size_t>(zip_get_num_entries(in, 0)));
        for (zip_uint64_t i = 0; i < bodies.size(); ++i) {
            std::string name = zip_get_name(in, i, 0);
            zip_stat_t st;
            zip_stat_index(in, i, 0, &st);
            bodies[i].resize(st.size);
            zip_file_t* f = zip_fopen_index(in, i, 0);
            zip_fread(f, bodies[i].data(), st.size);
            zip_fclose(f);
            std::replace(name.begin(), name.end(), '/', '\\');
            zip_file_add(out, name.c_str(), zip_source_buffer(out, bodies[i].data(), bodies[i].size(), 0), 0);
        }
        ASSERT_EQ(zip_close(out), 0);
        zip_discard(in);
    }
    EXPECT_EQ(ReadTexts(*Workbook::Open(backslashed)->OpenSheet(1)),
              ReadTexts(*Workbook::Open(Fixture("cells.xlsx"))->OpenSheet(1)));
}

// A cell's text beyond the bound keeps its beginning and says it was cut:
// shared strings (in memory or in the temporary file), inline strings and
// formula texts alike; the bound counts characters after "_xHHHH_" escapes.
TEST(Workbook, TextBeyondTheCellBoundIsCutAndMarked) {
    testsupport::TempDir dir;
    const auto file = WithPart(dir, "xl/sharedStrings.xml",
                               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                               "<si><t>Артикул</t></si><si><t>a1</t></si><si><t>_x0041__x0042__x0043__x0044__x0045_</t></si>"
                               "<si><r><t>Стол</t></r><r><t xml:space=\"preserve\"> дубовый</t></r></si></sst>");
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"inlineStr\"><is><t>12345</t></is></c>"
        "<c r=\"F1\" t=\"inlineStr\"><is><t>Стул </t><t>мягкий</t></is></c>"
        "<c r=\"G1\" t=\"str\"><f>A1</f><v>формула</v></c>"
        "<c r=\"H1\" t=\"inlineStr\"><is><t>" + std::string(100000, 'x') + "</t></is></c></row></sheetData></worksheet>";
    {
        int err = 0;
        zip_t* z = zip_open(file.c_str(), 0, &err);
        ASSERT_NE(z, nullptr);
        zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.data(), sheet.size(), 0), ZIP_FL_OVERWRITE);
        ASSERT_EQ(zip_close(z), 0);
    }
    for (const std::size_t inMemory : {std::size_t{1} << 20, std::size_t{1}}) {
        SCOPED_TRACE(inMemory);
        platform::WorkbookLimits limits;
        limits.maxCellTextChars = 5;
        limits.sharedStringsInMemoryBytes = inMemory;
        auto reader = Workbook::Open(file, limits)->OpenSheet(1);
        int row = 0;
        std::vector<CellValue> cells;
        ASSERT_TRUE(reader->NextRow(row, cells));
        std::vector<std::string> texts;
        std::vector<bool> cut;
        for (const CellValue& c : cells) {
            texts.push_back(c.text);
            cut.push_back(c.cut);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Артик", "a1", "ABCDE", "Стол ", "12345", "Стул ", "форму", "xxxxx"}));
        EXPECT_EQ(cut, (std::vector<bool>{true, false, false, true, false, true, true, true}));
    }
}

TEST(Workbook, MarkupInCellText) {
    testsupport::TempDir dir;
    const auto file = WithPart(dir, "xl/worksheets/sheet1.xml",
                               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                               "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A &amp; B &lt;C&gt; &#1071;</t></is></c>"
                               "<c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<x> & y]]></t></is></c>"
                               "<c t=\"str\"><v>no ref</v></c></row>"
                               "<row><c><v> 7 </v></c></row></sheetData></worksheet>");
    auto book = Workbook::Open(file);
    const auto rows = ReadTexts(*book->OpenSheet(1));
    using V = std::vector<std::string>;
    EXPECT_EQ(rows.at(1), (V{"A & B <C> Я", "<x> & y", "no ref"}));
    EXPECT_EQ(rows.at(2), (V{"7"}));  // rows and cells without references follow on
}

TEST(Workbook, InflatedPartsAreRefused) {
    platform::WorkbookLimits limits;
    limits.maxPartBytes = 200;  // the first sheet inflates well beyond this
    auto book = Workbook::Open(Fixture("cells.xlsx"), limits);
    EXPECT_EQ(ErrorKind([&] { book->OpenSheet(1); }), WorkbookError::Kind::TooLarge);

    platform::WorkbookLimits few;
    few.maxSharedStrings = 2;
    auto book2 = Workbook::Open(Fixture("cells.xlsx"), few);
    EXPECT_EQ(ErrorKind([&] { book2->OpenSheet(1); }), WorkbookError::Kind::TooLarge);
}

TEST(Workbook, NumberAndDateText) {
    struct Case {
        double value;
        const char* number;
    } cases[] = {
        {0, "0"}, {12.5, "12,5"}, {-7, "-7"}, {0.1 + 0.2, "0,3"}, {123456789012345, "123456789012345"},
        {1e15, "1E15"}, {1.5e-7, "1,5E-7"}, {0.0001, "0,0001"}, {2.0 / 3.0, "0,666666666666667"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FormatNumberText(c.value), c.number) << c.value;

    // The text is what "%.15g" gives, with the system's decimal comma and
    // exponent: values of every size, prices, and values that need all 15
    // digits or more.
    const auto shown = [](double v) {
        char a[64];
        std::snprintf(a, sizeof a, "%.15g", v);
        std::string out;
        for (const char* p = a; *p; ++p) {
            if (*p == '.') {
                out += ',';
            } else if (*p == 'e') {
                out += 'E';
                ++p;
                if (*p == '-') out += '-';
                else if (*p != '+') --p;
                ++p;
                while (*p == '0' && p[1] != '\0') ++p;
                out += p;
                break;
            } else {
                out += *p;
            }
        }
        return out;
    };
    std::mt19937_64 random(12345);
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (i % 3 == 1) v = static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 1000.0;  // prices
        if (i % 3 == 2) v = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 120) - 110);
        if (!std::isfinite(v) || v == 0) continue;
        ASSERT_EQ(platform::FormatNumberText(v), shown(v)) << v;
    }
    for (const double v : {1e-5, 1.5e-5, 0.0001, 0.00012345, 99999999999999.9, 999999999999999.0, 1e15, 1.5e15,
                           123456789012345.6, 0.1, 1.0 / 3.0, -2.5, -0.001, 1e300, 5e-324, 1e21, 12345678.9}) {
        EXPECT_EQ(platform::FormatNumberText(v), shown(v)) << v;
    }

    EXPECT_EQ(platform::FormatDateText(0), "30.12.1899");
    EXPECT_EQ(platform::FormatDateText(0.5), "30.12.1899 12:00:00");
    EXPECT_EQ(platform::FormatDateText(45000), "15.03.2023");
    EXPECT_EQ(platform::FormatDateText(45000 + 13.0 / 24), "15.03.2023 13:00:00");
    // Before day 0 the fraction still adds time, as the date layer counts days.
    EXPECT_EQ(platform::FormatDateText(-1.25), "29.12.1899 6:00:00");
    EXPECT_EQ(platform::FormatDateText(platform::ToDayCount({1899, 12, 28, 6, 0, 0})), "28.12.1899 6:00:00");
    // 1900 system: serial 1 is 01.01.1900, serial 61 is 01.03.1900.
    EXPECT_EQ(platform::FormatDateText(platform::workbook_detail::SerialToDays(1, false)), "01.01.1900");
    EXPECT_EQ(platform::FormatDateText(platform::workbook_detail::SerialToDays(61, false)), "01.03.1900");
}

TEST(Workbook, DateFormatCodes) {
    using platform::workbook_detail::IsDateFormatCode;
    for (const char* code : {"dd.mm.yyyy", "[$-419]d mmmm yyyy", "h:mm", "[h]:mm:ss", "yyyy\\-mm\\-dd",
                             "[Red]dd/mm/yy", "[$-411]ggge\"年\"m\"月\"d\"日\"", "[$-411]e/m/d"}) {
        EXPECT_TRUE(IsDateFormatCode(code)) << code;
    }
    for (const char* code : {"General", "0.00", "#,##0\"р.\"", "0.00E+00", "[Red]0.00", "\"день\" 0",
                             "#,##0;[Red]-#,##0", "@", "0_);\\(0\\)"}) {
        EXPECT_FALSE(IsDateFormatCode(code)) << code;
    }
}

}  // namespace
