// The system's reason for a failed file operation, in the user's words.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The common reasons (no access, read-only, disk full, not found, exists, not
// a folder, a folder) worded in Russian by us, the system's own text kept in
// brackets as detail; any other reason as the system words it.
std::string RussianReason(std::error_code code);
inline std::string RussianReason(int err) { return RussianReason(std::error_code(err, std::generic_category())); }

}  // namespace platform
