// The error of the SQL files' writing.
#pragma once

#include <stdexcept>

namespace kestrel {

// Thrown for a file that cannot be created or written, and for a NumTov that is
// not an integer. The open file is closed before the error leaves the writer.
class SqlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrel
