// Finding an entry of a list by the text of one of its columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// items: one entry per list item, [0] its caption, [1..] its sub-items.
// Returns the index of the first item whose caption (column 0) or sub-item
// column - 1 (column >= 1) equals text without regard to letter case, or -1
// when none does or text is blank after trimming.
int FindListItem(const std::vector<std::vector<std::string>>& items, std::string_view text,
                 int column);

}  // namespace kestrel
