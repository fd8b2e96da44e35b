/*
 * Trims, changes case and compares text held as UTF-8. The Utf8 functions decode each character,
 * map its code point and encode it again, while the Ascii ones change single bytes and leave
 * Cyrillic as it is.
 */
#include "platform/text/text.h"

#include <algorithm>

#include "platform/text/cp1251.h"

namespace platform {
namespace {
// Compared as unsigned, since bytes of Cyrillic letters are negative where char is signed and
// would be trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char32_t LowerCp(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0x0410 && c <= 0x042F) return c + 32;  // А..Я
    // These lie 80 below their small letters, not 32: Ё is U+0401 and ё is U+0451.
    if (c >= 0x0400 && c <= 0x040F) return c + 80;  // Ѐ..Џ (Ё among them)
    if (c == 0x0490) return 0x0491;                  // Ґ
    return c;
}
char32_t UpperCp(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0x0430 && c <= 0x044F) return c - 32;
    if (c >= 0x0450 && c <= 0x045F) return c - 80;
    if (c == 0x0491) return 0x0490;
    return c;
}
template <typename F>
std::string MapUtf8(std::string_view s, F f) {
    // The common case, ASCII text, maps byte for byte.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(s);
        // Relies on f mapping ASCII to ASCII, as both case mappings do.
        for (char& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
        return out;
    }
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) AppendUtf8(out, f(NextCodePoint(s, pos)));
    return out;
}
}  // namespace

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }
std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsTrimmed(s[b])) ++b;
    return std::string(s.substr(b));
}
std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsTrimmed(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}
std::string AsciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}
bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The case pairs mapped here have equal UTF-8 lengths, so valid texts of different sizes
    // cannot match and need no lowering.
    return a.size() == b.size() && Utf8Lower(a) == Utf8Lower(b);
}
std::string Utf8Lower(std::string_view s) {
    return MapUtf8(s, [](char32_t c) { return LowerCp(c); });
}
std::string Utf8Upper(std::string_view s) {
    return MapUtf8(s, [](char32_t c) { return UpperCp(c); });
}

}  // namespace platform
