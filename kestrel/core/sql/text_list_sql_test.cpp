// Delimited text lists through to the upload files, byte for byte: lists
// with the bytes that need care (the no-break space 0xA0 inside prices, 0x98
// that Windows-1251 leaves unassigned, NUL, quotes, protected blanks, line
// ends of every kind) and UTF-8 lists (detected, or marked by a byte order
// mark, with characters the code page lacks and malformed bytes). Each case
// is written row by row by the writer and by the threads that build rows
// ahead; both must give the golden files (KIT_REGENERATE_GOLDEN=1 writes
// them anew).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/price_list_text.h"
#include "kestrel/core/sql/built_rows.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/text/cp1251.h"
#include "tests/support/golden.h"
#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::ToCp1251;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Cp(std::string_view utf8) { return ToCp1251(utf8); }

// Windows-1251, ";" between fields, CR LF after each line.
std::string SemicolonList() {
    std::string t;
    t += Cp("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n");
    t += Cp("A1;Стол \"Дуб\";Описание & <b>теги</b> 'кавычки';1") + "\xA0" + Cp("234,50;3;12\r\n");
    t += Cp("  A2 ; Стул  с  пробелами ;\"Описание; с \"\"кавычками\"\", и точкой\";") + "\xA0" + "700,25" + "\xA0" +
         ";  4 ;7  \r\n";
    t += "A\x98" "3;" + Cp("Имя") + "\x98" + Cp("с") + "\x98" + Cp("байтом;Описание") + "\xA0" + Cp("с") + "\xA0" +
         Cp("пробелом;12 345,6;x;кат\r\n");
    t += std::string("A4;") + Cp("Имя") + std::string("\0", 1) + Cp("после нуля;не видно;5;5;5\r\n");
    t += Cp("A5;Обратный \\ слэш;\"Таб\tвнутри и ctrl") + "\x1A" + Cp("z\";\"1,5\";2;3\r\n");
    t += Cp("A_#6;Имя_#с_#решётками;_#;7_#5;1;2\r\n");
    t += Cp(";Без артикула;;;;\r\n");
    t += Cp("A8;Короткая строка\r\n");
    t += Cp("A9;Цена словами;;сто рублей;1e3;0\r\n");
    t += Cp("\"A10\";\"Кавычки \"\"внутри\"\" имени\";\"x\";-1.5;+2;  15\r\n");
    t += Cp("A11;Запятая, в имени;Точка. и запятая,;1,2,3;1;1\r\n");
    t += Cp("\tA12\t;Табы по краям;;1;1;1\t\r\n");
    t += Cp("A13;Точка с запятой в конце;;2;2;2;\r\n");
    t += "\r\n";
    t += Cp("A15;€‰™№ символы;«ёлки» и ") + "\xA0" + Cp(";3;3;3\r\n");
    t += Cp("A16;Пробел в цене;;\" 9 999 \";6;\" 8 \"\r\n");
    t += Cp("A17;\"Незакрытая кавычка;;1;1;1\r\n");
    return t;
}

// Windows-1251, "," between fields, LF, CR and CR LF line ends, and no line
// end after the last line.
std::string CommaList() {
    std::string t;
    t += Cp("B1,\"Стол, дубовый\",\"Описание \"\"в кавычках\"\"\",1 500.75,2,5\n");
    t += Cp("B2,Стул;с точкой с запятой,desc,12;5,1,1\r");
    t += Cp("\"B3\",'апостроф',<тег>,") + "\xA0\xA0" + Cp(",3,3\r\n");
    t += "B4,,,,,\n";
    t += "B\x98" "5," + Cp(" Имя ,   ,  4  ,4,4\n");
    t += Cp("B6,Имя") + "\x98" + Cp(",Описание") + "\xA0" + Cp(",\"1") + "\xA0" + Cp("200,5\",7,\\8");
    return t;
}

// UTF-8 without a byte order mark: every line is UTF-8 and some are not
// ASCII, so the list is read as UTF-8.
std::string Utf8List() {
    std::string t;
    t += "U1;Галочка ✓ и смайл 😀;Описание € и ё;1\u202F234,50;1;2\r\n";
    t += "U2;Имя & <b>;Описание ✓;12 ✓;2;3\r\n";
    t += "U✓3;Имя;Описание;7;3;4\r\n";
    t += "U4;NBSP внутри;С\u00A0NBSP;1\u00A0000;4;5\r\n";
    t += "U5;C1 \u0098 и \u0081;\"x;y\";1;1;1\r\n";
    t += "U6;ASCII only;plain \\ \"quoted\";5,5;5;x\r\n";
    t += "U_#7;Иероглиф 中 и ё;中;中;中;中\r\n";
    return t;
}

// UTF-8 by its byte order mark, though some bytes are no UTF-8.
std::string Utf8BomList() {
    std::string t = "\xEF\xBB\xBF";
    t += "V1;Имя \xFF\xFE плохие;Опис\xC3;1;1;1\r\n";
    t += "V2;Имя ✓;Описание;1\xC2 \xA0" "5;2;2\r\n";
    t += "V3;Cp1251 \xCF\xF0\xE8;\xE0\xE1;3;3;3\r\n";
    t += "V\xE2\x80" "4;Обрезанный символ;x;\xE2\x80\xAF" "4;4;4\r\n";
    return t;
}

// The bench's table: the category closes the statement.
std::vector<ColumnMapRow> PlainTable() {
    return {{"Артикул", "1"}, {"Наименование", "2"}, {"Описание", "3"},     {"Подробное описание", ""},
            {"Количество", "5"}, {"Цена 1", "4"},    {"Цена 2", ""},         {"Цена 3", ""},
            {"Цена 4", ""},      {"Цена 5", ""},     {"ID категории", "6"}};
}

// Every field but the category; the last mapped column lies beyond the
// list's columns, so it closes the statement with the empty text.
std::vector<ColumnMapRow> WideTable() {
    return {{"Артикул", "1"},  {"Наименование", "2"}, {"Описание", "3"},  {"Подробное описание", "3"},
            {"Количество", "5"}, {"Цена 1", "4"},     {"Цена 2", "6"},    {"Цена 3", "7"},
            {"Цена 4", ""},      {"Цена 5", "60"},    {"ID категории", ""}};
}

// Rows in another order: the category before the end, the article closing.
std::vector<ColumnMapRow> ArticleLastTable() {
    return {{"Цена 1", "4"}, {"ID категории", "6"}, {"Описание", "3"}, {"Наименование", "2"}, {"Артикул", "1"}};
}

struct Case {
    const char* list;
    std::vector<ColumnMapRow> (*table)();
    RunMode mode;
    bool update;
    const char* numTov;
    const char* valuta;
    const char* idCategory;
    const char* statusSklad;
    const char* delimiter;
    const char* firstRow;
};

const std::map<std::string, std::string (*)()>& Lists() {
    static const std::map<std::string, std::string (*)()> lists{{"semicolon", SemicolonList},
                                                                {"comma", CommaList},
                                                                {"utf8", Utf8List},
                                                                {"utf8_bom", Utf8BomList}};
    return lists;
}

std::string CaseName(const Case& c, int variant) { return std::string(c.list) + "_" + std::to_string(variant); }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const auto& [name, make] : Lists()) {
        const char* delimiter = name == "comma" ? "," : " ; ";
        cases.push_back({name.c_str(), PlainTable, RunMode::Interactive, false, "3", "RUR", "", "под заказ", delimiter,
                         ""});
        cases.push_back({name.c_str(), WideTable, RunMode::Scheduled, true, "2", "Игнорировать", " 77 ",
                         "снимать с продаж", delimiter, "2"});
        cases.push_back({name.c_str(), ArticleLastTable, RunMode::Interactive, true, "4", "USD", "Кат✓", "", delimiter,
                         ""});
    }
    return cases;
}

SqlWriterSettings WriterSettings(const Case& c) {
    SqlWriterSettings s;
    s.updateMode = c.update;
    s.valuta = c.valuta;
    s.numTov = c.numTov;
    s.idCategory = c.idCategory;
    s.statusSklad = c.statusSklad;
    return s;
}

// The list written row by row (threads = 0) or by threads building ahead.
testing::FolderSnapshot Write(const Case& c, const fs::path& input, const fs::path& out, int threads) {
    PriceListOptions options;
    options.InputFile = input.string();
    options.Delimiter = c.delimiter;
    options.NomFirstStr = c.firstRow;
    options.mode = c.mode;
    auto rows = OpenTextPriceList(options);
    const ColumnMapping mapping(c.table());
    const CleaningOptions cleaning{c.idCategory, c.mode};
    SqlWriter writer(out, WriterSettings(c), c.mode);
    writer.OpenFirstFile();
    if (threads == 0) {
        std::vector<MappedValue> values;
        while (rows->Next()) {
            MapCurrentRow(mapping, *rows, cleaning, values);
            writer.WriteProduct(values);
        }
    } else {
        // The threads write the files that lie whole in their parts.
        BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), threads, {}, &writer.Files());
        while (built.Next()) writer.AddBuilt(built.Product());
    }
    writer.FinishRun(writer.ProductsWritten() > 0);
    return testing::SnapshotOf(out);
}

TEST(TextListSql, ListsWithDelicateBytesGiveTheGoldenFiles) {
    int variant = 0;
    std::string last;
    for (const Case& c : Cases()) {
        variant = c.list == last ? variant + 1 : 1;
        last = c.list;
        const std::string name = CaseName(c, variant);
        SCOPED_TRACE(name);
        TempDir dir;
        WriteFile(dir / "price.csv", Lists().at(c.list)());
        const fs::path golden = testsupport::SourceDir() / "kestrel/core/sql/testdata/text_lists" / name;
        testing::FolderSnapshot first;
        for (const int threads : {0, 1, 3}) {
            SCOPED_TRACE(threads);
            const fs::path out = dir / ("out" + std::to_string(threads));
            fs::create_directories(out);
            const auto files = Write(c, dir / "price.csv", out, threads);
            if (threads == 0) {
                first = files;
                testsupport::RegenerateGoldenFolder(golden, out);
                ASSERT_TRUE(fs::is_directory(golden)) << golden;
                EXPECT_EQ(files, testing::SnapshotOf(golden));
            } else {
                EXPECT_EQ(files, first);
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
