// The error that ends a migration: a file that cannot be read or written, a
// search text that is no valid pattern. Its message is Russian and names what
// failed; the window shows it in its error box.
#pragma once

#include <stdexcept>

namespace tamarind {

class RoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamarind
