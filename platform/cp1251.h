// Windows-1251 at the boundaries: files, requests and the add-in host speak it,
// the code speaks UTF-8.
#pragma once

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

}  // namespace platform
