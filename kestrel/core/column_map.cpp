/*
 * Ties field labels to database column names and keeps a table that pairs labels with columns.
 * LabelKey turns a label into a key, and FieldColumn and CanonicalFieldKey look such a key up in
 * one map. ColumnMapSettings starts with the labels in its first cells and empty second ones,
 * while YmlColumnMap builds rows whose columns are numbered from 1.
 */
#include "kestrel/core/column_map.h"

#include "platform/text.h"

namespace kestrel {

namespace {

struct FieldEntry {
    std::string_view key;
    std::string_view column;
};

// Field map, in the order of the labels.
constexpr std::array<FieldEntry, kFieldCount> kFieldMap{{
    {"Артикул", "uid"},
    {"Наименование", "name"},
    {"Описание", "description"},
    {"Подробное_описание", "content"},
    {"Количество", "items"},
    {"Цена_1", "price"},
    {"Цена_2", "price2"},
    {"Цена_3", "price3"},
    {"Цена_4", "price4"},
    {"Цена_5", "price5"},
    {"ID_категории", "category"},
}};

// Both sides are lowered as UTF-8, so the case of Cyrillic letters does not matter. The result
// points into the constant map and stays valid; null means no such field.
const FieldEntry* FindField(std::string_view key) {
    const std::string lower = platform::Utf8Lower(key);
    for (const FieldEntry& e : kFieldMap) {
        if (platform::Utf8Lower(e.key) == lower) return &e;
    }
    return nullptr;
}

}  // namespace

const std::array<std::string, kFieldCount>& FieldLabels() {
    static const std::array<std::string, kFieldCount> labels{
        "Артикул", "Наименование", "Описание", "Подробное описание",
        "Количество", "Цена 1", "Цена 2", "Цена 3", "Цена 4", "Цена 5",
        "ID категории"};
    return labels;
}

std::string LabelKey(std::string_view label) {
    std::string key(label);
    // "Цена 1" becomes "Цена_1", the form of the map's keys. Going byte by byte works because no
    // multi-byte UTF-8 character contains a space byte.
    for (char& ch : key) {
        if (ch == ' ') ch = '_';
    }
    return key;
}

std::string FieldColumn(std::string_view key) {
    const FieldEntry* e = FindField(key);
    return e ? std::string(e->column) : std::string();
}

std::string CanonicalFieldKey(std::string_view key) {
    const FieldEntry* e = FindField(key);
    return e ? std::string(e->key) : std::string();
}

ColumnMapSettings::ColumnMapSettings() {
    rows_.reserve(kRows);
    for (int r = 1; r <= kRows; ++r) rows_.push_back({DefaultCell(0, r), DefaultCell(1, r)});
}

const std::string& ColumnMapSettings::Cell(int c, int r) const {
    // Cells outside the table read as empty; being static, the string outlives the call that
    // returns a reference to it.
    static const std::string empty;
    if (r < 1 || r > kRows) return empty;
    if (c == 0) return rows_[r - 1].label;
    if (c == 1) return rows_[r - 1].column;
    return empty;
}

void ColumnMapSettings::SetCell(int c, int r, std::string value) {
    if (r < 1 || r > kRows) return;
    if (c == 0) rows_[r - 1].label = std::move(value);
    if (c == 1) rows_[r - 1].column = std::move(value);
}

const ColumnMapRow& ColumnMapSettings::Row(int r) const {
    static const ColumnMapRow empty;
    if (r < 1 || r > kRows) return empty;
    return rows_[r - 1];
}

std::string ColumnMapSettings::Key(int c, int r) {
    // Column 0, row 3 gives "Correspondence03".
    return "Correspondence" + std::to_string(c) + std::to_string(r);
}

std::string ColumnMapSettings::DefaultCell(int c, int r) {
    if (c == 0 && r >= 1 && r <= kRows) return FieldLabels()[r - 1];
    return {};
}

std::vector<ColumnMapRow> YmlColumnMap(bool createCategories) {
    std::vector<ColumnMapRow> rows;
    // Without categories the last label, the category id, gets no row; the others keep their
    // numbers.
    const int count = createCategories ? kFieldCount : kFieldCount - 1;
    for (int i = 1; i <= count; ++i) rows.push_back({FieldLabels()[i - 1], std::to_string(i)});
    return rows;
}

}  // namespace kestrel
