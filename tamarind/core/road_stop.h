// Stopping the conversion road between two files: its long loops call a hook
// before each file, and the hook throws RoadStopped once the road has been
// asked to stop (the window is closing).
#pragma once

#include <exception>
#include <functional>
#include <mutex>

namespace tamarind {

class RoadStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the road was asked to stop"; }
};

// Called before each file of a long loop; it may throw RoadStopped.
using BeforeEachFile = std::function<void()>;

// The hook of a loop whose files several threads work on: one call at a time,
// still once a file; after a call has thrown, every later one throws the same
// without calling the hook again, so a window that said stop is not asked
// again.
class SharedStopCheck {
public:
    explicit SharedStopCheck(const BeforeEachFile& beforeEachFile) : beforeEachFile_(beforeEachFile) {}
    SharedStopCheck(const SharedStopCheck&) = delete;
    SharedStopCheck& operator=(const SharedStopCheck&) = delete;

    void operator()() {
        if (!beforeEachFile_) return;
        std::lock_guard lock(mutex_);
        if (thrown_) std::rethrow_exception(thrown_);
        try {
            beforeEachFile_();
        } catch (...) {
            thrown_ = std::current_exception();
            throw;
        }
    }

private:
    const BeforeEachFile& beforeEachFile_;
    std::mutex mutex_;
    std::exception_ptr thrown_;
};

}  // namespace tamarind
