// The correspondence table: which price-list column feeds which product field.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr int kFieldCount = 11;

// The eleven product field labels in the order of the field drop-down (HCbox):
// "Артикул", "Наименование", ..., "ID категории".
const std::array<std::string, kFieldCount>& FieldLabels();

// The canonical keys of the article, name, category and first price fields.
inline constexpr std::string_view kArticleKey = "Артикул";
inline constexpr std::string_view kNameKey = "Наименование";
inline constexpr std::string_view kCategoryKey = "ID_категории";
// The key of the product's own price (the store's `price`).
inline constexpr std::string_view kMainPriceKey = "Цена_1";

// A label's key form: every blank becomes "_" ("Цена 1" -> "Цена_1").
std::string LabelKey(std::string_view label);

// The field map: key -> column of orvalis_products ("Цена_1" -> "price").
// Keys compare without regard to letter case, as the original string list did.
// Empty when the key names no product field.
std::string FieldColumn(std::string_view key);

// The canonical key of one of the eleven fields that `key` names (case
// ignored), or empty when it names none.
std::string CanonicalFieldKey(std::string_view key);

// One row of the table as the grid shows it: the field label and the price-list
// column number (1-based, as text; blank leaves the field unmapped).
struct ColumnMapRow {
    std::string label;
    std::string column;

    bool operator==(const ColumnMapRow&) const = default;
};

// The stored column map: rows 1..11, columns 0 (label) and 1 (column number).
// The settings file keeps cell (c, r) under the key "Correspondence" + c + r.
class ColumnMapSettings {
public:
    static constexpr int kRows = kFieldCount;  // mapping rows 1..kRows
    static constexpr int kColumns = 2;

    // Defaults: column 0 holds the field labels, column 1 is empty.
    ColumnMapSettings();

    // c in 0..1, r in 1..kRows; out-of-range cells read "" and ignore writes.
    const std::string& Cell(int c, int r) const;
    void SetCell(int c, int r, std::string value);

    const ColumnMapRow& Row(int r) const;  // r in 1..kRows
    const std::vector<ColumnMapRow>& Rows() const { return rows_; }

    // "Correspondence" + c + r, e.g. Key(1, 11) == "Correspondence111".
    static std::string Key(int c, int r);
    // Default of cell (c, r): the field label r - 1 for column 0, else "".
    static std::string DefaultCell(int c, int r);

    bool operator==(const ColumnMapSettings&) const = default;

private:
    std::vector<ColumnMapRow> rows_;  // index r - 1
};

// Header captions of the grid's row 0.
inline constexpr std::string_view kColumnMapFieldCaption = "Поле на сайте";
inline constexpr std::string_view kColumnMapColumnCaption = "№ колонки";

// The fixed table used for a YML catalogue: row i has label i and column i;
// without category creation the category row is left out.
std::vector<ColumnMapRow> YmlColumnMap(bool createCategories);

}  // namespace kestrel
