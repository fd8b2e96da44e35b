// The progress of one run: the position of its progress bar out of the
// maximum. The run's thread sets it, any other thread reads it (the window's
// timer that moves the bar).
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrel {

class RunProgress {
public:
    struct Value {
        int position = 0;
        int maximum = 0;
    };

    // Relaxed: the pair is one word, and nothing else is published with it.
    void Set(int position, int maximum) noexcept {
        both_.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(position)) << 32 |
                        static_cast<std::uint32_t>(maximum),
                    std::memory_order_relaxed);
    }
    Value Get() const noexcept {
        const std::uint64_t both = both_.load(std::memory_order_relaxed);
        return {static_cast<int>(static_cast<std::uint32_t>(both >> 32)),
                static_cast<int>(static_cast<std::uint32_t>(both))};
    }

private:
    // Position and maximum in one word, so that a reader never sees the
    // position of one bar with the maximum of another.
    std::atomic<std::uint64_t> both_{0};
};

}  // namespace kestrel
