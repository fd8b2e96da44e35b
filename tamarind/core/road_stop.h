// Stopping the conversion road between two files: its long loops call a hook
// before each file, and the hook throws RoadStopped once the road has been
// asked to stop (the window is closing).
#pragma once

#include <exception>
#include <functional>

namespace tamarind {

class RoadStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the road was asked to stop"; }
};

// Called before each file of a long loop; it may throw RoadStopped.
using BeforeEachFile = std::function<void()>;

}  // namespace tamarind
