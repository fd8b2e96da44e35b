/*
 * Turns the column mapping table into cleaned values for one price list row at a time. The
 * constructor resolves keys, cleaning rules and column numbers once; MapCurrentRow then walks that
 * list for the reader's current row. The caller passes the same vector each time, and the
 * mapping's serial tells whether a slot's label and key still fit.
 */
#include "kestrel/core/price_list_mapping.h"

#include "platform/text.h"

#include <atomic>

namespace kestrel {

namespace {

std::atomic<std::uint64_t> lastSerial{0};

}  // namespace

ColumnMapping::ColumnMapping(const std::vector<ColumnMapRow>& rows) : serial_(++lastSerial) {
    int number = 0;
    for (const ColumnMapRow& row : rows) {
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
        // Taken before the push, so the size is this row's index; the last row with a column wins.
        if (!m.blank) closing_ = static_cast<int>(rows_.size());
        rows_.push_back(std::move(m));
    }
}

void MapCurrentRow(const ColumnMapping& mapping, const PriceListRows& rows, const CleaningOptions& cleaning,
                   std::vector<MappedValue>& out) {
    // The values of the previous row are overwritten, so their strings are reused.
    const std::vector<MappingRow>& list = mapping.Rows();
    const std::size_t listSize = list.size();
    const auto closingIndex = static_cast<std::size_t>(mapping.ClosingIndex());
    const std::uint64_t serial = mapping.Serial();
    const int columns = rows.ColumnCount();
    std::size_t count = 0;
    std::size_t have = out.size();
    for (std::size_t i = 0; i < listSize; ++i) {
        const MappingRow& m = list[i];
        if (m.blank) continue;
        const bool closing = i == closingIndex;
        const bool inRange = m.column >= 1 && m.column <= columns;
        // The closing row is kept even when its column is out of range, with an empty value.
        if (!inRange && !closing) continue;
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
        v.marksCategory = CleanValueInto(m.cleaning, inRange ? std::string_view(rows.Field(m.column)) : std::string_view(),
                                         cleaning, v.value);
        v.closing = closing;
    }
    // Drops values left from a row that filled more slots.
    out.resize(count);
}

}  // namespace kestrel
