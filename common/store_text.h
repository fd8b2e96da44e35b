// How the store keeps the texts of its products' names, descriptions and
// contents: kestrel writes them so, and the monitor looks for them so.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The text as the store keeps it: "&" becomes "&amp;", the double quote
// "&quot;", ">" "&gt;", "<" "&lt;" and "'" "&apos;" (as if "&" were replaced
// first, so an entity of the text itself is escaped once more, never taken as
// one), and every line feed and every carriage return becomes "<br>". Only
// ASCII bytes change, so the text may be UTF-8 or Windows-1251.
std::string EscapeStoreText(std::string_view text);

// The same without copying what needs no change: the text itself when it
// holds nothing to replace (most texts), else `room` holding the result. The
// text must not lie in `room`.
std::string_view EscapeStoreText(std::string_view text, std::string& room);

}  // namespace common
