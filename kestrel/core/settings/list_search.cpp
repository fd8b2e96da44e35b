/*
 * Linear search of list rows by one column, where the first match wins.
 */
#include "kestrel/core/settings/list_search.h"

#include "platform/text/text.h"

namespace kestrel {

int FindListItem(const std::vector<std::vector<std::string>>& items, std::string_view text,
                 int column) {
    if (column < 0 || platform::TrimView(text).empty()) return -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // The size test runs first, so a row too short for the column is skipped, not read past
        // its end.
        if (static_cast<std::size_t>(column) < item.size() &&
            platform::EqualsNoCase(item[static_cast<std::size_t>(column)], text))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace kestrel
