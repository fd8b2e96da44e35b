// Small text helpers with the original programs' rules.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Strips characters up to U+0020 (blanks and control characters) at both ends,
// nothing else.
inline std::string_view TrimView(std::string_view s) {
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && trimmed(s[b])) ++b;
    while (e > b && trimmed(s[e - 1])) --e;
    return s.substr(b, e - b);
}
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case folding, as used for keys, section names and file names.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// Equality without regard to letter case, for Latin and Cyrillic letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Lower and upper case of UTF-8 text for Latin and Cyrillic letters (what the
// Windows-1251 code page can hold); other characters stay.
std::string Utf8Lower(std::string_view s);
std::string Utf8Upper(std::string_view s);

}  // namespace platform
