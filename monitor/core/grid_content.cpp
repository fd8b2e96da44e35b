/*
 * Holds the text and mask rules that grids share. A reply's text is decoded, then trimmed, then
 * cut, so a reference such as "&amp;" counts as one character towards the capacity: "a&amp;b" cut
 * to 2 gives "a&".
 */
#include "monitor/core/grid_content.h"

#include "monitor/core/html_text.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace monitor {

bool MaskShows(std::string_view mask, std::size_t index) {
    if (index >= mask.size()) return true;
    const char c = mask[index];
    if (c < '0' || c > '9') return true;
    return c == '1';
}

std::string FieldText(std::string_view text, std::size_t capacity) {
    const std::string_view trimmed = platform::TrimView(text);
    std::size_t pos = 0;
    std::size_t count = 0;
    // Counts code points, not bytes, so a UTF-8 letter is never split: "Цена" with capacity 3
    // keeps 6 bytes, "Цен".
    while (pos < trimmed.size() && count < capacity) {
        platform::NextCodePoint(trimmed, pos);
        ++count;
    }
    return std::string(trimmed.substr(0, pos));
}

std::string ReplyField(std::string_view text, std::size_t capacity) {
    return FieldText(DecodeCharacterReferences(text), capacity);
}

}  // namespace monitor
