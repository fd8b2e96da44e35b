// Values beyond what a run takes: a text line beyond its bound stops the
// reading at that line; a mapped value beyond 1 MiB is refused naming its row
// and field (the run's side: kestrel/core/run/import_run_long_values_test.cpp).
#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/readers/price_list_mapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/text/cp1251.h"
#include "tests/support/kestrel/price_list_reading.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testing::LongName;

// The mapping of the tests: article in column 1, name in column 2, price in 3.
const std::vector<ColumnMapRow> kTable = {{"Артикул", "1"}, {"Наименование", "2"}, {"Цена 1", "3"}};

// Maps every row; the message of the refusal, or "" when every row passed.
std::string MapEveryRow(PriceListRows& rows) {
    const ColumnMapping mapping(kTable);
    std::vector<MappedValue> values;
    std::vector<std::string> taken;
    try {
        while (rows.Next()) {
            MapCurrentRow(mapping, rows, {}, values);
            TakeMappedFields(mapping, rows, taken);  // the threads' way takes the same look
        }
    } catch (const PriceListError& e) {
        EXPECT_EQ(e.kind(), PriceListError::Kind::TooLong);
        return e.what();
    }
    return "";
}

const std::string kRow3Name = "Строка 3, поле \"Наименование\" (колонка 2): значение длиннее 1 МиБ.";

class LongValuesTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
};

TEST_F(LongValuesTest, ATextPriceListsValueOfMoreThan1MiBNamesItsRowAndField) {
    struct Case {
        std::size_t chars;
        std::string first;
        std::string message;
    } cases[] = {
        {kMaxValueChars, "1", ""},
        {kMaxValueChars + 1, "1", kRow3Name},
        // Rows counted from the first row taken still say the file's line.
        {kMaxValueChars + 1, "2", kRow3Name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        const fs::path file = dir_ / "price.csv";
        const std::string name = LongName(c.chars);
        WriteFile(file, platform::ToCp1251("Артикул;Наименование;Цена\r\nA-1;Стул;10,5\r\nA-2;") + name +
                            ";1 200,50\r\nA-3;Полка;7\r\n");
        PriceListOptions o;
        o.InputFile = file.string();
        o.NomFirstStr = c.first;
        auto rows = OpenPriceList(InputKind::Text, o);
        EXPECT_EQ(MapEveryRow(*rows), c.message);
        if (!c.message.empty()) continue;
        // Taken whole: every character, the blanks between the words too.
        rows = OpenPriceList(InputKind::Text, o);
        rows->Next();
        rows->Next();
        rows->Next();
        EXPECT_EQ(rows->Field(2), platform::FromCp1251(name));
    }
    // An unmapped column may be as long as it likes.
    WriteFile(dir_ / "wide.csv", platform::ToCp1251("A-1;Стул;5;") + LongName(kMaxValueChars + 10) + "\r\n");
    PriceListOptions o;
    o.InputFile = (dir_ / "wide.csv").string();
    EXPECT_EQ(MapEveryRow(*OpenPriceList(InputKind::Text, o)), "");
}

TEST_F(LongValuesTest, ALineBeyond64MiBStopsTheReadingAtIt) {
    // 10 000 short lines, then one of 64 MiB + 1 byte without a line end in
    // it: the default last line is the 10 000th.
    const fs::path file = dir_ / "price.csv";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i <= 10000; ++i) out << "A-" << i << ";name " << i << ";" << i << "\r\n";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) out << block;
        out << "x\r\nA-10002;last;1\r\n";
    }
    PriceListOptions o;
    o.InputFile = file.string();
    auto rows = OpenPriceList(InputKind::Text, o);
    EXPECT_EQ(rows->RowCount(), 10000);
    EXPECT_TRUE(rows->LinesLeftUnread());
    EXPECT_EQ(MapEveryRow(*rows), "");

    o.NomLastStr = "10001";
    try {
        OpenPriceList(InputKind::Text, o);
        ADD_FAILURE() << "read";
    } catch (const PriceListError& e) {
        EXPECT_EQ(e.kind(), PriceListError::Kind::TooLong);
        EXPECT_EQ(std::string(e.what()), "Строка 10001 прайс-листа длиннее 64 МиБ.");
    }
}

TEST_F(LongValuesTest, AWorkbooksCellOfMoreThan1MiBNamesItsRowAndField) {
    // Row 3 exactly 1 MiB, row 4 one character more, row 5 twenty times more:
    // about 100 KB of .xlsx. openpyxl cuts a string at the 32 767 characters a
    // spreadsheet program writes, so its placeholders are replaced in the
    // parts afterwards (its strings are inline; the shared string table is
    // read under the same bound, see the workbook layer's tests).
    const fs::path book = dir_ / "price.xlsx";
    WriteFile(dir_ / "make.py",
              "import openpyxl,sys,zipfile\n"
              "n=1048576\n"
              "name=('Стол дубовый '*(n//13+2))[:n-1]+'x'\n"
              "wb=openpyxl.Workbook(); ws=wb.active\n"
              "ws.append(['Артикул','Наименование','Цена'])\n"
              "ws.append(['A-1','Стул',10.5])\n"
              "ws.append(['A-2','NAME-1',1200.5])\n"
              "ws.append(['A-3','NAME-2',7])\n"
              "ws.append(['A-4','NAME-3',7])\n"
              "wb.save(sys.argv[1]+'.tmp')\n"
              "src=zipfile.ZipFile(sys.argv[1]+'.tmp')\n"
              "out=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
              "for i in src.infolist():\n"
              "    data=src.read(i.filename)\n"
              "    if i.filename.endswith('.xml'):\n"
              "        text=data.decode('utf-8')\n"
              "        for k,v in (('NAME-1',name),('NAME-2',name+'y'),('NAME-3',name*20)): text=text.replace(k,v)\n"
              "        data=text.encode('utf-8')\n"
              "    out.writestr(i,data)\n"
              "out.close()\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "make.py").string() + " " + book.string()).c_str()), 0);
    PriceListOptions o;
    o.InputFile = book.string();
    auto rows = OpenPriceList(InputKind::Excel, o);
    EXPECT_EQ(MapEveryRow(*rows), "Строка 4, поле \"Наименование\" (колонка 2): значение длиннее 1 МиБ.");
    rows = OpenPriceList(InputKind::Excel, o);
    for (int i = 0; i < 3; ++i) rows->Next();
    EXPECT_EQ(Utf8CharCount(rows->Field(2)), kMaxValueChars);
    EXPECT_FALSE(rows->FieldTooLong(2));
    rows->Next();
    EXPECT_TRUE(rows->FieldTooLong(2));
    rows->Next();
    EXPECT_TRUE(rows->FieldTooLong(2));
    EXPECT_EQ(Utf8CharCount(rows->Field(2)), kMaxValueChars);  // no more of it is kept
}

}  // namespace
}  // namespace kestrel
