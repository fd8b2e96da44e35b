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
