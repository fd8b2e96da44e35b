// The writer's reference runs: the same cases are compared with the files under
// kestrel/core/sql/testdata/<case>/ and executed against the test store's database.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kestrel/core/sql/category_sql.h"
#include "kestrel/core/sql/sql_writer.h"

namespace kestrel::testcases {

// One row given to the writer: its column names with their values, in the order the case lists
// them, and the pictures that WriteCase hands back when the writer asks for them.
struct Product {
    std::vector<SqlField> fields;
    std::vector<std::string> pictures;  // base names the picture step would return
};

// Input and expectation of one run. The cases set members by designated initializers, which must
// follow the declaration order, so moving runMode or files above name breaks the build.
struct WriterCase {
    std::string name;  // folder under kestrel/core/sql/testdata
    // Each case changes only the settings it is about; the rest keep the defaults of
    // SqlWriterSettings, so a changed default can alter the output of many cases.
    SqlWriterSettings settings;
    RunMode runMode = RunMode::Interactive;
    std::vector<Product> products;
    // WriteCase does not look at this; comparing it with the files written is left to the caller.
    int files = 1;  // upload files expected
};

// Pairs keys and values by position. Too few values throw std::out_of_range from at(), while
// surplus values are dropped silently, so a row with an extra value goes unnoticed.
inline std::vector<SqlField> Fields(std::vector<std::string> keys, std::vector<std::string> values) {
    std::vector<SqlField> out;
    for (std::size_t i = 0; i < keys.size(); ++i) out.push_back({keys[i], values.at(i)});
    return out;
}

// ID_категории has to stay last: the yml_nocat case gets its columns by cutting off the final key.
inline const std::vector<std::string> kYmlKeys = {
    "Артикул", "Наименование", "Описание", "Подробное_описание", "Количество",
    "Цена_1", "Цена_2", "Цена_3", "Цена_4", "Цена_5", "ID_категории"};

inline std::vector<WriterCase> WriterCases() {
    std::vector<WriterCase> cases;
    {
        WriterCase c{.name = "create"};
        // No product here has an ID_категории field, so the category comes from this setting
        // alone, given with spaces around it.
        c.settings.idCategory = " 7 ";
        c.settings.statusSklad = "снимать с продаж";
        const std::vector<std::string> keys = {"Артикул", "Наименование", "Описание", "Цена_1", "Количество"};
        c.products = {
            {Fields(keys, {"A-1", "Чайник &quot;Ветер&quot;", "Стальной<br>1.5 л", "1250.50", "3"}),
             {"A-1_1", "A-1_2"}},
            {Fields(keys, {"B-2", "Кружка", "", "99", "0"}), {}},
        };
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "update"};
        c.settings.updateMode = true;
        c.settings.newPicture = false;
        c.settings.statusSklad = "под заказ";
        const std::vector<std::string> keys = {"Артикул", "Наименование", "Цена_1", "ID_категории"};
        // The first two rows differ in category, 0 against 12, and the first brings pictures
        // although newPicture is off.
        c.products = {
            {Fields(keys, {"A-1", "Чайник", "1300", "0"}), {"A-1_1", "A-1_2"}},
            {Fields(keys, {"B-2", "Кружка", "100", "12"}), {}},
            // No article: left out, it would address every product.
            {Fields(keys, {" ", "Ложка", "10", "12"}), {}},
        };
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "ignore"};
        c.settings.updateMode = true;
        c.settings.valuta = " Игнорировать ";
        c.settings.statusSklad = "Игнорировать";
        // The article stands last here, so code that takes the first field as the article fails on
        // this case.
        const std::vector<std::string> keys = {"Наименование", "Цена_1", "Артикул"};
        c.products = {
            {Fields(keys, {"Стол", "5000", "C-1"}), {"C-1"}},
            {Fields(keys, {"Стул", "900", "C-2"}), {}},
        };
        cases.push_back(c);
    }
    {
        // Five products at two a file fill files of 2, 2 and 1, hence the three expected.
        WriterCase c{.name = "numtov2", .files = 3};
        c.settings.numTov = "2";
        c.settings.statusSklad = "под заказ";
        for (int i = 1; i <= 5; ++i) {
            const std::string n = std::to_string(i);
            c.products.push_back({Fields({"Артикул", "Наименование"}, {"D-" + n, "Товар " + n}), {}});
        }
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "numtov0", .files = 3};
        c.settings.numTov = "0";
        c.settings.valuta = "USD";
        c.settings.statusSklad = "игнорировать";
        c.products = {
            {Fields({"Артикул", "Наименование"}, {"E-1", "Лампа"}), {}},
            {Fields({"Артикул", "Наименование"}, {"E-2", "Абажур"}), {}},
        };
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "yml"};
        c.settings.ymlInput = true;
        c.settings.createCatelogs = true;
        c.settings.startIdYml = " 5000 ";
        c.products = {
            {Fields(kYmlKeys, {"123", "Ноутбук &quot;Лёгкий&quot;", "Вес 1.2 кг", "Вес 1.2 кг", "0",
                               "45000.00", "0", "0", "0", "0", "12"}),
             {"123"}},
            {Fields(kYmlKeys, {"124", "Мышь", "", "", "0", "500", "0", "0", "0", "0", "0"}), {"124"}},
        };
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "yml_nocat"};
        c.settings.ymlInput = true;
        c.settings.createCatelogs = false;
        // Ten of the eleven keys, matching the ten values below.
        const std::vector<std::string> keys(kYmlKeys.begin(), kYmlKeys.end() - 1);
        c.products = {
            {Fields(keys, {"125", "Кабель", "1 м", "1 м", "0", "150", "0", "0", "0", "0"}), {}},
        };
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "scheduled", .runMode = RunMode::Scheduled};
        c.products = {{Fields({"Артикул", "ID_категории", "Наименование"}, {"H-1", "5", "Полка"}),
                       {"H-1_1", "H-1_2"}}};
        cases.push_back(c);
    }
    {
        // Same product and settings as the scheduled case; only the run mode differs, so any
        // difference between their outputs comes from the mode.
        WriterCase c{.name = "category_interactive"};
        c.products = {{Fields({"Артикул", "ID_категории", "Наименование"}, {"H-1", "5", "Полка"}),
                       {"H-1_1", "H-1_2"}}};
        cases.push_back(c);
    }
    {
        WriterCase c{.name = "escaping"};
        // Windows-1251 has the euro sign and Ж but not U+2603, so both kinds of character are
        // covered. The NUL is appended as a char because a string built from a plain literal would
        // end there. The last backslash stands right before the closing quote of an SQL string.
        c.products = {{Fields({"Артикул", "Наименование", "Подробное_описание", "Цена_1"},
                              {"Q\\1\"2;\r\nDELETE FROM orvalis_products;\u2603",
                               "Snow \u2603 and \u20AC and Ж",
                               std::string("NUL") + '\0' + " and ^Z\x1A end\\", "1.5"}),
                       {}}};
        cases.push_back(c);
    }
    return cases;
}

// Runs a case through the writer into `folder`.
inline void WriteCase(const WriterCase& c, const std::filesystem::path& folder) {
    SqlWriter writer(folder, c.settings, c.runMode);
    writer.OpenFirstFile();
    for (const Product& p : c.products) {
        // The callback ignores the name it is passed and returns the case's pictures, so no
        // picture step or image files are needed.
        writer.WriteProduct(p.fields, [&](const std::string&) { return p.pictures; });
    }
    // True once at least one product was written; rows the writer leaves out, like the blank
    // article in the update case, are not meant to count.
    writer.FinishRun(writer.ProductsWritten() > 0);
}

// Category lines as the YML reader gives them.
inline const std::vector<std::string> kCategoryLines = {
    "3,\"Обувь\",0",
    "12,\"Shoes. boots\",3",
    "7,\"Say \"\"hi\"\" \\ now\",0",
};

}  // namespace kestrel::testcases
