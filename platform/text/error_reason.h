// The system's reason for a failed file operation, in the user's words.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The reasons of the file and network calls (no access, read-only, disk full,
// not found, a file too large, ...) worded in Russian by us, the system's own
// text kept in brackets as detail; any other system error as "системная ошибка"
// and its number with the system's text; an error of another kind as "ошибка",
// its kind's name and its number, with its own text.
std::string RussianReason(std::error_code code);
inline std::string RussianReason(int err) { return RussianReason(std::error_code(err, std::generic_category())); }

}  // namespace platform
