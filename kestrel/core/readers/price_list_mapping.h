// Which price-list column feeds which product field, and the cleaned values of
// one row for the SQL writer.
#pragma once

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/readers/value_cleaning.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// One mapping row of a run's copy of the correspondence table.
struct MappingRow {
    int number = 0;     // r, 1-based position in the table
    std::string label;  // as the table shows it ("Цена 1")
    std::string key;    // field key ("Цена_1")
    bool blank = true;  // the column cell is blank: the row never takes part
    int column = 0;     // n(r); 0 when blank
    CleaningRules cleaning;  // of the key
};

// The run's copy of the table. Rows whose label names none of the eleven
// fields (a hand-edited settings file) are left out. Column cells are converted
// once, here: one that is not an integer throws PriceListError(NotAnInteger).
class ColumnMapping {
public:
    explicit ColumnMapping(const std::vector<ColumnMapRow>& rows);

    const std::vector<MappingRow>& Rows() const { return rows_; }
    // Index into Rows() of the closing row (the last one whose column cell is
    // not blank: the product statement ends there), or -1 when there is none.
    int ClosingIndex() const { return closing_; }
    // Tells this table's rows from those of every other table made in the
    // process (a copy holds the same rows and keeps the number).
    std::uint64_t Serial() const { return serial_; }

private:
    std::vector<MappingRow> rows_;
    int closing_ = -1;
    std::uint64_t serial_;
};

// Calls take(index, column, closing) for each mapping row that takes part in
// the rows of a list of `columns` columns (C), in mapping order: its index in
// Rows(), the column its value comes from (0 for the closing row when its
// number is outside 1..C: its value is the empty text), and whether it closes
// the statement. A row takes part when 1 <= n(r) <= C; the closing row always
// does, so every statement is closed.
template <class Take>
void ForEachTakingPart(const ColumnMapping& mapping, int columns, Take&& take) {
    const std::vector<MappingRow>& list = mapping.Rows();
    const auto closingIndex = static_cast<std::size_t>(mapping.ClosingIndex());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MappingRow& m = list[i];
        if (m.blank) continue;
        const bool closing = i == closingIndex;
        const bool inRange = m.column >= 1 && m.column <= columns;
        if (!inRange && !closing) continue;
        take(i, inRange ? m.column : 0, closing);
    }
}

// The mapped fields of a row must be values a run takes: the first mapped
// column in 1..C whose field tooLong(column) finds longer than kMaxValueChars
// stops the run (PriceListError(TooLong)), naming the source row, the field's
// label and its column.
template <class TooLong>
void CheckMappedFieldLengths(const ColumnMapping& mapping, int columns, int sourceRow, TooLong&& tooLong) {
    for (const MappingRow& m : mapping.Rows()) {
        if (m.blank || m.column < 1 || m.column > columns || !tooLong(m.column)) continue;
        ThrowValueTooLong("Строка " + std::to_string(sourceRow) + ", поле \"" + m.label + "\" (колонка " +
                          std::to_string(m.column) + ")");
    }
}

// One taking-part mapping row's value for the SQL writer.
struct MappedValue {
    int mappingRow = 0;          // r
    std::string label;           // as the table shows it
    std::string key;             // field key
    std::string value;           // cleaned
    bool closing = false;        // the product statement ends with this value
    bool marksCategory = false;  // the value is the product's category
    bool blank = false;          // the cell was missing or blank (before cleaning)
    bool zeroFromText = false;   // a text that is no number became "0"
    // The table (its serial) and the row whose label and key this value
    // holds: a row of the same run is not copied again.
    std::uint64_t labelsOf = 0;
    std::size_t labelsRow = 0;
};

// The values of the current row of `rows`, in mapping order. A row takes part
// when 1 <= n(r) <= C; the closing row always takes part, with the empty text
// (then cleaned) when its number is outside 1..C, so every statement is closed.
// The row's fields were split once, when the row was read. A mapped field
// longer than kMaxValueChars throws PriceListError(TooLong) naming the row
// (rows.SourceRow()), the field's label and its column; so does
// TakeMappedFields.
void MapCurrentRow(const ColumnMapping& mapping, const PriceListRows& rows, const CleaningOptions& cleaning,
                   std::vector<MappedValue>& out);

// The same in two steps, for mapping a row away from its reader: the fields
// the mapping takes, copied from the current row of `rows` (by mapping row),
// and their values for a reader of `columns` columns.
void TakeMappedFields(const ColumnMapping& mapping, const PriceListRows& rows, std::vector<std::string>& fields);
void MapTakenFields(const ColumnMapping& mapping, int columns, const std::vector<std::string>& fields,
                    const CleaningOptions& cleaning, std::vector<MappedValue>& out);

}  // namespace kestrel
