#include "kestrel/core/price_list_mapping.h"

#include "platform/text.h"

namespace kestrel {

ColumnMapping::ColumnMapping(const std::vector<ColumnMapRow>& rows) {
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
        if (!m.blank) closing_ = static_cast<int>(rows_.size());
        rows_.push_back(std::move(m));
    }
}

void MapCurrentRow(const ColumnMapping& mapping, const PriceListRows& rows, const CleaningOptions& cleaning,
                   std::vector<MappedValue>& out) {
    // The values of the previous row are overwritten, so their strings are reused.
    std::size_t count = 0;
    const int columns = rows.ColumnCount();
    const auto& list = mapping.Rows();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MappingRow& m = list[i];
        if (m.blank) continue;
        const bool closing = static_cast<int>(i) == mapping.ClosingIndex();
        const bool inRange = m.column >= 1 && m.column <= columns;
        if (!inRange && !closing) continue;
        if (count == out.size()) out.emplace_back();
        MappedValue& v = out[count++];
        v.mappingRow = m.number;
        // Mostly the same texts as the previous row's: comparing is cheaper than copying.
        if (v.label != m.label) v.label = m.label;
        if (v.key != m.key) v.key = m.key;
        v.marksCategory = CleanValueInto(m.cleaning, inRange ? std::string_view(rows.Field(m.column)) : std::string_view(),
                                         cleaning, v.value);
        v.closing = closing;
    }
    out.resize(count);
}

}  // namespace kestrel
