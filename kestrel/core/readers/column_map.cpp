/*
 * Holds the fixed list of product fields and the editable table that assigns price-list columns to
 * them. Labels, keys and store columns all come from kProductFields: FieldLabels copies its
 * labels, while FieldColumn and CanonicalFieldKey search it through FindField. ColumnMapSettings
 * starts from those labels, and YmlColumnMap builds a ready-made table from the same order.
 */
#include "kestrel/core/readers/column_map.h"

#include "platform/text/text.h"

namespace kestrel {

namespace {

// The one table of the product fields, in the order of the field drop-down
// (HCbox): the label, and the column of orvalis_products the field fills.
// A field's key is its label's key form (LabelKey).
struct ProductField {
    std::string_view label;
    std::string_view column;
};

// The order carries meaning: entry i is row i + 1 of the column map and the default label there.
// The category must stay last, because YmlColumnMap leaves it out by stopping one entry early.
constexpr std::array<ProductField, kFieldCount> kProductFields{{
    {"Артикул", "uid"},
    {"Наименование", "name"},
    {"Описание", "description"},
    {"Подробное описание", "content"},
    {"Количество", "items"},
    {"Цена 1", "price"},
    {"Цена 2", "price2"},
    {"Цена 3", "price3"},
    {"Цена 4", "price4"},
    {"Цена 5", "price5"},
    {"ID категории", "category"},
}};

// The field a key names, letter case ignored (as the original string list
// compared them).
const ProductField* FindField(std::string_view key) {
    const std::string lower = platform::Utf8Lower(key);
    for (const ProductField& f : kProductFields) {
        // The label is compared in key form, so "цена_1" finds "Цена 1", but the label itself,
        // with its blank, finds nothing.
        if (platform::Utf8Lower(LabelKey(f.label)) == lower) return &f;
    }
    return nullptr;
}

}  // namespace

const std::array<std::string, kFieldCount>& FieldLabels() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::array<std::string, kFieldCount> labels = [] {
        std::array<std::string, kFieldCount> out;
        for (int i = 0; i < kFieldCount; ++i) out[i] = std::string(kProductFields[i].label);
        return out;
    }();
    return labels;
}

std::string LabelKey(std::string_view label) {
    std::string key(label);
    for (char& ch : key) {
        // Working byte by byte is fine for Cyrillic: in UTF-8 no byte of a multi-byte character
        // equals a blank.
        if (ch == ' ') ch = '_';
    }
    return key;
}

std::string FieldColumn(std::string_view key) {
    const ProductField* f = FindField(key);
    return f ? std::string(f->column) : std::string();
}

std::string CanonicalFieldKey(std::string_view key) {
    const ProductField* f = FindField(key);
    return f ? LabelKey(f->label) : std::string();
}

ColumnMapSettings::ColumnMapSettings() {
    rows_.reserve(kRows);
    // Creates all kRows rows at once. No method adds or removes rows later, so the range check on
    // r is enough before indexing rows_[r - 1].
    for (int r = 1; r <= kRows; ++r) rows_.push_back({DefaultCell(0, r), DefaultCell(1, r)});
}

const std::string& ColumnMapSettings::Cell(int c, int r) const {
    // The method returns a reference, so an out-of-range cell needs a string that outlives the
    // call.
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
    // No separator is needed: c is a single digit, so (1, 1) gives "11" and (1, 11) gives "111",
    // and the keys stay distinct.
    return "Correspondence" + std::to_string(c) + std::to_string(r);
}

std::string ColumnMapSettings::DefaultCell(int c, int r) {
    if (c == 0 && r >= 1 && r <= kRows) return FieldLabels()[r - 1];
    return {};
}

std::vector<ColumnMapRow> YmlColumnMap(bool createCategories) {
    std::vector<ColumnMapRow> rows;
    // With categories i runs to 11 and the last row is "ID категории" with column "11"; without
    // them it ends at "Цена 5" with column "10".
    const int count = createCategories ? kFieldCount : kFieldCount - 1;
    for (int i = 1; i <= count; ++i) rows.push_back({FieldLabels()[i - 1], std::to_string(i)});
    return rows;
}

}  // namespace kestrel
