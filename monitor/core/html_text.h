// Texts of the store as they are shown: character references decoded, and
// plain text of the store's HTML descriptions.
#pragma once

#include <string>
#include <string_view>

namespace monitor {

// The store keeps its texts HTML-escaped, so a reply's text (already read from
// its XML) still holds character references. Decodes, once, "&amp;", "&quot;",
// "&lt;", "&gt;", "&apos;" and the numeric references "&#N;" and "&#xH;";
// everything else stays as written: other names, a reference without its ";",
// and numbers that name no character or a control character other than tab,
// line feed and carriage return.
std::string DecodeCharacterReferences(std::string_view text);

// While the opening marker occurs and the first closing marker lies after it,
// the span from the first opening marker through that closing marker goes.
std::string DeleteBetween(std::string_view text, std::string_view open, std::string_view close);

// Removes "&quot", "&nbsp;" and "&amp", in this order.
std::string RemoveEntities(std::string_view text);

// Tags written with "<" ">" or "&lt;" "&gt;" removed, the three entities
// removed, trimmed.
std::string StripTags(std::string_view text);

// Lines of at most width characters, broken after blanks, hyphens and tabs
// where it can be.
std::string WrapText(std::string_view text, std::size_t width);

}  // namespace monitor
