// The text of .xlsx values and package names: numbers, dates, escaped
// characters, relationship targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::workbook_detail {

// Characters XML cannot carry are written "_xHHHH_" in spreadsheet strings.
void DecodeEscapes(std::string& s);

// How much of a string's XML text (escapes not yet decoded) is worth keeping
// for a cell of at most maxChars characters: an escape takes 7 bytes, so text
// cut there still decodes to more than maxChars characters.
std::size_t RawTextCap(std::size_t maxChars);
// Appends the piece, or as much of it as stays within cap bytes.
void AppendCapped(std::string& s, const char* piece, std::size_t length, std::size_t cap);
// Cuts UTF-8 text to its first maxChars characters; true when it was longer.
bool CutToChars(std::string& s, std::size_t maxChars);

// The whole text as a number (blanks around it allowed, a leading "+" too).
bool ParseDouble(std::string_view text, double& value);
bool ParseUnsigned(std::string_view text, std::uint64_t& value);

// "2024-03-05T10:30:00", "2024-03-05" or a time alone "10:30:00" (cells of
// type "d") to days since 30.12.1899.
std::optional<double> ParseIsoDate(std::string_view s);

// The folder part of a part name, with its "/".
std::string DirOf(const std::string& part);
// Target of a relationship, relative to the folder of its source part.
std::string ResolveTarget(const std::string& baseDir, std::string_view target);

}  // namespace platform::workbook_detail
