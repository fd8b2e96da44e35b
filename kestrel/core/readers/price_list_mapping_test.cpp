#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/price_list_text.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct Out {
    std::string key;
    std::string value;
    bool closing;
    bool category;
    bool operator==(const Out&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << "{" << o.key << "=" << o.value << (o.closing ? " closing" : "") << (o.category ? " cat" : "") << "}";
}

std::vector<Out> Map(const std::vector<ColumnMapRow>& table, const std::string& line, int columns = 50,
                     CleaningOptions cleaning = {}) {
    auto rows = MakeLinePriceList({line}, columns, cleaning.mode);
    EXPECT_TRUE(rows->Next());
    std::vector<MappedValue> values;
    MapCurrentRow(ColumnMapping(table), *rows, cleaning, values);
    std::vector<Out> out;
    for (const auto& v : values) out.push_back({v.key, v.value, v.closing, v.marksCategory});
    return out;
}

TEST(ColumnMapping, TakingPartAndClosing) {
    // Article, name and price mapped; the closing row is the last non-blank one.
    const std::vector<ColumnMapRow> table = {
        {"Артикул", "1"}, {"Наименование", "2"}, {"Описание", ""}, {"Цена 1", "3"}, {"ID категории", ""},
    };
    EXPECT_EQ(Map(table, "a1,Стул_#со_#спинкой,12.50"),
              (std::vector<Out>{{"Артикул", "a1", false, false},
                                {"Наименование", "Стул со спинкой", false, false},
                                {"Цена_1", "12.50", true, false}}));
    // A short line: the price is empty and becomes "0".
    EXPECT_EQ(Map(table, "a2").back(), (Out{"Цена_1", "0", true, false}));
}

TEST(ColumnMapping, ColumnsOutsideTheRow) {
    // C = 6: a mapped column 7 takes no part unless it closes the statement.
    std::vector<ColumnMapRow> table = {{"Артикул", "1"}, {"Количество", "7"}, {"Цена 1", "2"}};
    EXPECT_EQ(Map(table, "a,5,x,x,x,x,9", 6),
              (std::vector<Out>{{"Артикул", "a", false, false}, {"Цена_1", "5", true, false}}));
    table = {{"Артикул", "1"}, {"Цена 1", "2"}, {"Количество", "7"}};
    EXPECT_EQ(Map(table, "a,5,x,x,x,x,9", 6).back(), (Out{"Количество", "0", true, false}));
    // A closing row numbered 0 still closes, with its cleaned empty value.
    table = {{"Артикул", "1"}, {"ID категории", "0"}};
    EXPECT_EQ(Map(table, "a,b", 50, {"12", RunMode::Interactive}),
              (std::vector<Out>{{"Артикул", "a", false, false}, {"ID_категории", "12", true, true}}));
    // ... also when it is not the table's last row.
    table = {{"Артикул", "1"}, {"ID категории", "99"}, {"Цена 2", ""}};
    EXPECT_EQ(Map(table, "a,b").back(), (Out{"ID_категории", "0", true, true}));
}

TEST(ColumnMapping, TableChecks) {
    // Labels that name no field are left out, also for the closing row.
    const std::vector<ColumnMapRow> table = {{"Артикул", "1"}, {"Цена 1", " 2 "}, {"Вес", "3"}, {"", "4"}};
    ColumnMapping mapping(table);
    ASSERT_EQ(mapping.Rows().size(), 2u);
    EXPECT_EQ(mapping.Rows()[1].number, 2);
    EXPECT_EQ(mapping.Rows()[1].column, 2);
    EXPECT_EQ(mapping.ClosingIndex(), 1);
    EXPECT_EQ(Map(table, "a,7,3,4").back(), (Out{"Цена_1", "7", true, false}));

    // Nothing mapped: no closing row, no values.
    ColumnMapSettings defaults;
    EXPECT_EQ(ColumnMapping(defaults.Rows()).ClosingIndex(), -1);
    EXPECT_TRUE(Map(defaults.Rows(), "a,b").empty());

    // A column cell that is no integer stops the run.
    try {
        ColumnMapping bad(std::vector<ColumnMapRow>{{"Артикул", "A"}});
        ADD_FAILURE();
    } catch (const PriceListError& e) {
        EXPECT_EQ(e.kind(), PriceListError::Kind::NotAnInteger);
    }
}

TEST(ColumnMapping, YmlOfferLine) {
    const std::string line = "17,Стул_#мягкий,Описание,Описание,,1250.5,,,,,3";
    const auto withCategories = Map(YmlColumnMap(true), line);
    ASSERT_EQ(withCategories.size(), 11u);
    EXPECT_EQ(withCategories[3], (Out{"Подробное_описание", "Описание", false, false}));
    EXPECT_EQ(withCategories[4], (Out{"Количество", "0", false, false}));
    EXPECT_EQ(withCategories[6], (Out{"Цена_2", "0", false, false}));
    EXPECT_EQ(withCategories[10], (Out{"ID_категории", "3", true, true}));
    const auto without = Map(YmlColumnMap(false), line);
    ASSERT_EQ(without.size(), 10u);
    EXPECT_EQ(without.back(), (Out{"Цена_5", "0", true, false}));
    for (const auto& v : without) EXPECT_FALSE(v.category);
}

}  // namespace
}  // namespace kestrel
