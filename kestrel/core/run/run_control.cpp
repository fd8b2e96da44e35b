#include "kestrel/core/run/run_control.h"

#include <utility>

namespace kestrel {

RunControl::RunControl(KestrelSettings settings, std::shared_ptr<const platform::Clock> clock)
    : settings_(std::move(settings)), clock_(clock ? std::move(clock) : SystemClock()) {}

void RunControl::SetProgress(int position, int maximum) noexcept {
    progress_.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(position)) << 32 |
                    static_cast<std::uint32_t>(maximum));
}

RunControl::Progress RunControl::CurrentProgress() const noexcept {
    const std::uint64_t both = progress_.load();
    return {static_cast<int>(static_cast<std::uint32_t>(both >> 32)), static_cast<int>(static_cast<std::uint32_t>(both))};
}

std::shared_ptr<const platform::Clock> RunControl::SystemClock() {
    return Borrowed(platform::SystemClock::Instance());
}

std::shared_ptr<const platform::Clock> RunControl::Borrowed(const platform::Clock& clock) {
    // No owner: the clock is not deleted with the last control.
    return std::shared_ptr<const platform::Clock>(std::shared_ptr<const platform::Clock>(), &clock);
}

}  // namespace kestrel
