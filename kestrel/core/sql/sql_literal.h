// Values inside the SQL files: MySQL double-quoted string literals, written in
// Windows-1251.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/cp1251.h"

namespace kestrel {

// Appends the Windows-1251 bytes `bytes` between double quotes, escaped for a
// MySQL string literal: backslash and double quote get a backslash, and CR, LF,
// NUL and Ctrl-Z are written as \r, \n, \0 and \Z. No byte of a value can end
// the literal early, and no ";" of a value is ever followed by a raw CR (the
// loader splits the files there).
void AppendSqlLiteral(std::string& out, std::string_view bytes);

// The most bytes WriteSqlLiteral writes for `size` bytes: every byte may take
// an escape, and the two quotes.
constexpr std::size_t SqlLiteralBytesRoom(std::size_t size) { return 2 * size + 2; }

// AppendSqlLiteral for loops that write into room of their own: writes the
// literal at `out`, which has room for SqlLiteralBytesRoom(bytes.size())
// bytes, and returns the end of what was written.
char* WriteSqlLiteral(char* out, std::string_view bytes);

// UTF-8 text to a quoted literal in Windows-1251. Characters the code page lacks
// follow `policy` ("?" or a numeric character reference).
void AppendSqlLiteralUtf8(std::string& out, std::string_view utf8,
                          platform::Unmappable policy = platform::Unmappable::Question);

// The most bytes WriteSqlLiteralUtf8 writes for `size` bytes of UTF-8: no
// input byte gives more than four (two UTF-8 bytes give at most the seven of
// "&#2047;"), and the two quotes.
constexpr std::size_t SqlLiteralRoom(std::size_t size) { return 4 * size + 2; }

// AppendSqlLiteralUtf8 for loops that write into room of their own: writes
// the literal at `out`, which has room for SqlLiteralRoom(utf8.size()) bytes,
// and returns the end of what was written.
char* WriteSqlLiteralUtf8(char* out, std::string_view utf8, platform::Unmappable policy);

std::string SqlLiteral(std::string_view utf8,
                       platform::Unmappable policy = platform::Unmappable::Question);

}  // namespace kestrel
