// What the programs' windows say when an operation failed: the error's kind,
// its path and the system's reason, in Russian. Errors that carry a message of
// ours (price lists, SQL files, settings values) are shown as they are.
#pragma once

#include <exception>
#include <string>

namespace common {

std::string ErrorText(const std::exception& error);

}  // namespace common
