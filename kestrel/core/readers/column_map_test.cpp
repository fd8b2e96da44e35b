/*
 * Pins down the product field list, the stored column map and the fixed YML table. The expected
 * labels, keys and store columns are spelled out here instead of being taken from the code, so a
 * reordered or renamed field makes a test fail.
 */
#include "kestrel/core/readers/column_map.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ColumnMap, LabelsKeysAndStoreColumns) {
    struct Case {
        const char* label;
        const char* key;
        const char* column;
    } cases[] = {
        {"Артикул", "Артикул", "uid"},
        {"Наименование", "Наименование", "name"},
        {"Описание", "Описание", "description"},
        {"Подробное описание", "Подробное_описание", "content"},
        {"Количество", "Количество", "items"},
        {"Цена 1", "Цена_1", "price"},
        {"Цена 2", "Цена_2", "price2"},
        {"Цена 3", "Цена_3", "price3"},
        {"Цена 4", "Цена_4", "price4"},
        {"Цена 5", "Цена_5", "price5"},
        {"ID категории", "ID_категории", "category"},
    };
    // Stops the test on a length mismatch, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(FieldLabels().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FieldLabels()[i], cases[i].label);
        EXPECT_EQ(LabelKey(cases[i].label), cases[i].key);
        EXPECT_EQ(FieldColumn(cases[i].key), cases[i].column);
        EXPECT_EQ(CanonicalFieldKey(cases[i].key), cases[i].key);
    }
    // The field map's keys compare without case; unknown keys map to nothing.
    EXPECT_EQ(FieldColumn("цена_1"), "price");
    // The result has the spelling of the table, not the letter case of the argument.
    EXPECT_EQ(CanonicalFieldKey("id_КАТЕГОРИИ"), "ID_категории");
    // A label with its blank is not a key; the form with "_" is required.
    EXPECT_EQ(FieldColumn("Цена 1"), "");
    EXPECT_EQ(FieldColumn("Вес"), "");
}

TEST(ColumnMap, StoredTable) {
    ColumnMapSettings map;
    EXPECT_EQ(map.Rows().size(), 11u);
    EXPECT_EQ(map.Cell(0, 1), "Артикул");
    EXPECT_EQ(map.Cell(0, 11), "ID категории");
    EXPECT_EQ(map.Cell(1, 4), "");
    EXPECT_EQ(ColumnMapSettings::Key(0, 1), "Correspondence01");
    EXPECT_EQ(ColumnMapSettings::Key(1, 11), "Correspondence111");
    // Row 6 takes label index 5, the sixth field, because rows count from 1.
    EXPECT_EQ(ColumnMapSettings::DefaultCell(0, 6), "Цена 1");
    EXPECT_EQ(ColumnMapSettings::DefaultCell(1, 6), "");

    map.SetCell(1, 6, "3");
    // One write misses by row and the next by column. Both must be dropped without touching a
    // neighbouring cell.
    map.SetCell(0, 12, "ignored");
    map.SetCell(2, 1, "ignored");
    EXPECT_EQ(map.Row(6), (ColumnMapRow{"Цена 1", "3"}));
    EXPECT_EQ(map.Cell(0, 12), "");
    // Equality compares all cells, so the single "3" in row 6 is enough to make the map differ
    // from the defaults.
    EXPECT_NE(map, ColumnMapSettings());
}

TEST(ColumnMap, YmlTable) {
    const auto with = YmlColumnMap(true);
    ASSERT_EQ(with.size(), 11u);
    EXPECT_EQ(with[0], (ColumnMapRow{"Артикул", "1"}));
    EXPECT_EQ(with[10], (ColumnMapRow{"ID категории", "11"}));
    // Leaving out the category must not shift the other rows, so "Цена 5" is still column 10.
    const auto without = YmlColumnMap(false);
    ASSERT_EQ(without.size(), 10u);
    EXPECT_EQ(without.back(), (ColumnMapRow{"Цена 5", "10"}));
}

}  // namespace
}  // namespace kestrel
