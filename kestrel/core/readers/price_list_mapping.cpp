/*
 * Turns the raw fields of a price-list row into cleaned values, using a column table that is
 * parsed once. MapCurrentRow checks the field lengths and maps straight from the reader.
 * TakeMappedFields and MapTakenFields split that work, so the cleaning needs only the copied
 * fields and the column count. Both ways end in MapRow, which refills the caller's vector from row
 * to row.
 */
#include "kestrel/core/readers/price_list_mapping.h"

#include "platform/text/text.h"

#include <atomic>

namespace kestrel {

namespace {

// The first table gets 1, so the 0 in a fresh MappedValue matches no table and its label is
// copied. Atomic, so tables made on different threads get different numbers.
std::atomic<std::uint64_t> lastSerial{0};

}  // namespace

ColumnMapping::ColumnMapping(const std::vector<ColumnMapRow>& rows) : serial_(++lastSerial) {
    int number = 0;
    for (const ColumnMapRow& row : rows) {
        // Counted before the skip below, so a left-out label still uses up its number and m.number
        // stays the position in the table.
        ++number;
        std::string key = CanonicalFieldKey(LabelKey(platform::Trim(row.label)));
        if (key.empty()) continue;
        MappingRow m;
        m.number = number;
        m.label = row.label;
        m.key = std::move(key);
        m.cleaning = CleaningRulesOf(m.key);
        m.blank = platform::Trim(row.column).empty();
        m.column = m.blank ? 0 : ToInteger(row.column, "Таблица соответствий, поле \"" + m.label + "\"");
        // Each non-blank row overwrites this, so the last one closes. The size before push_back is
        // this row's own index.
        if (!m.blank) closing_ = static_cast<int>(rows_.size());
        rows_.push_back(std::move(m));
    }
}

namespace {

// The values of one row whose field for mapping row i (column n(i)) is
// field(i, n(i)).
template <class FieldOf>
void MapRow(const ColumnMapping& mapping, int columns, FieldOf field, const CleaningOptions& cleaning,
            std::vector<MappedValue>& out) {
    // The values of the previous row are overwritten, so their strings are reused.
    const std::vector<MappingRow>& list = mapping.Rows();
    const std::uint64_t serial = mapping.Serial();
    std::size_t count = 0;
    std::size_t have = out.size();
    ForEachTakingPart(mapping, columns, [&](std::size_t i, int column, bool closing) {
        const MappingRow& m = list[i];
        if (count == have) {
            out.emplace_back();
            ++have;
        }
        MappedValue& v = out[count++];
        v.mappingRow = m.number;
        // Mostly the row the previous product's value came from.
        if (v.labelsOf != serial || v.labelsRow != i) {
            v.label = m.label;
            v.key = m.key;
            v.labelsOf = serial;
            v.labelsRow = i;
        }
        const std::string_view raw = column != 0 ? field(i, column) : std::string_view();
        v.blank = platform::TrimView(raw).empty();
        v.marksCategory = CleanValueInto(m.cleaning, raw, cleaning, v.value, &v.zeroFromText);
        v.closing = closing;
    });
    // Drops values left from a longer earlier use of the vector.
    out.resize(count);
}

// The mapped fields of the current row must be values a run takes.
void CheckMappedFields(const ColumnMapping& mapping, const PriceListRows& rows) {
    CheckMappedFieldLengths(mapping, rows.ColumnCount(), rows.SourceRow(),
                            [&](int column) { return rows.FieldTooLong(column); });
}

}  // namespace

void MapCurrentRow(const ColumnMapping& mapping, const PriceListRows& rows, const CleaningOptions& cleaning,
                   std::vector<MappedValue>& out) {
    // Checked before out is touched: a refused row leaves the previous values as they were.
    CheckMappedFields(mapping, rows);
    MapRow(
        mapping, rows.ColumnCount(), [&](std::size_t, int column) { return std::string_view(rows.Field(column)); },
        cleaning, out);
}

void TakeMappedFields(const ColumnMapping& mapping, const PriceListRows& rows, std::vector<std::string>& fields) {
    CheckMappedFields(mapping, rows);
    const std::vector<MappingRow>& list = mapping.Rows();
    fields.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A blank row's slot keeps its old text, which MapRow never reads because
        // ForEachTakingPart skips blank rows.
        if (!list[i].blank) fields[i].assign(rows.Field(list[i].column));
    }
}

// The lengths were checked when the fields were taken. The column count must be that reader's, as
// it decides which rows take part.
void MapTakenFields(const ColumnMapping& mapping, int columns, const std::vector<std::string>& fields,
                    const CleaningOptions& cleaning, std::vector<MappedValue>& out) {
    MapRow(
        mapping, columns, [&](std::size_t i, int) { return std::string_view(fields[i]); }, cleaning, out);
}

}  // namespace kestrel
