// Windows-1251 at the boundaries: files, requests and the add-in host speak it,
// the code speaks UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// What becomes of a character that Windows-1251 cannot hold.
enum class Unmappable {
    Question,          // "?"
    NumericReference,  // "&#NNNN;" (for text that is HTML-escaped anyway)
};

// UTF-8 to Windows-1251. Malformed UTF-8 bytes count as unmappable characters.
std::string ToCp1251(std::string_view utf8, Unmappable policy = Unmappable::Question);

// Windows-1251 to UTF-8. Every byte has a character, so nothing is lost.
std::string FromCp1251(std::string_view bytes);

// The Windows-1251 byte of one code point, or -1 when it has none.
int Cp1251Byte(char32_t codePoint);

// Decodes one UTF-8 character at pos and advances pos; malformed input gives
// U+FFFD and advances by one byte.
char32_t NextCodePoint(std::string_view utf8, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t codePoint);

// The Windows-1251 bytes of the code points below U+2200 (every character the
// code page holds lies there), -1 where it has none.
extern const std::array<short, 0x2200> kCp1251ByteOf;

// The Windows-1251 byte of every two-byte UTF-8 character the code page
// holds (the Cyrillic letters among them), by the character's two bytes read
// as one number (Utf8PairAt); 0 for any other two bytes. 64 KiB, so that such
// a character takes one look-up, without taking its bytes apart.
extern const std::array<unsigned char, 0x10000> kCp1251ByteOfPair;
inline unsigned Utf8PairAt(const unsigned char* p) {
    std::uint16_t pair;
    std::memcpy(&pair, p, sizeof pair);
    return pair;
}

// Writes what `policy` makes of a character the code page lacks ("?" or
// "&#N;", at most 10 bytes) at out; returns the end of what was written.
char* WriteUnmappable(char* out, char32_t codePoint, Unmappable policy);

// The converter's step for one character above U+007F, for loops that write
// into room of their own: the character that starts at utf8[pos] is written
// at out as its Windows-1251 byte, or as `policy` says (at most 10 bytes, and
// never more than 4 bytes a byte of input), and pos moves past it. Returns
// the end of what was written. Two-byte characters (Cyrillic) take a table
// look-up here, without a call.
inline char* EncodeCp1251Char(std::string_view utf8, std::size_t& pos, char* out, Unmappable policy) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    char32_t cp;
    int byte;
    if (b >= 0xC2 && b <= 0xDF && pos + 1 < utf8.size() &&
        (static_cast<unsigned char>(utf8[pos + 1]) & 0xC0) == 0x80) {
        cp = static_cast<char32_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[pos + 1]) & 0x3F));
        byte = kCp1251ByteOf[cp];
        pos += 2;
    } else {
        cp = NextCodePoint(utf8, pos);
        byte = Cp1251Byte(cp);
    }
    if (byte < 0) return WriteUnmappable(out, cp, policy);
    *out = static_cast<char>(byte);
    return out + 1;
}

}  // namespace platform
