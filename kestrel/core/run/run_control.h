// The control of one import run, shared by whoever started it (the window,
// the scheduler) and the run itself, which may work on another thread: the
// stop request either side may set at any time, the run's progress, the
// snapshot of the settings the run works on, and the run's clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace kestrel {

class RunControl {
public:
    // The position of a run's progress bar out of its maximum.
    struct Progress {
        int position = 0;
        int maximum = 0;
    };

    // The settings are copied in: what the window shows later, or another
    // run's settings, never reach this run. The clock is shared: the control
    // keeps it alive for as long as the run works.
    explicit RunControl(KestrelSettings settings, std::shared_ptr<const platform::Clock> clock = SystemClock());
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Asks the run to stop at its next row; it still closes its files and
    // writes its end lines. Any thread, any number of times.
    void RequestStop() noexcept { stop_.store(true); }
    bool StopRequested() const noexcept { return stop_.load(); }
    // The flag itself, for a reporter that reads it on the run's thread.
    const std::atomic<bool>& StopFlag() const noexcept { return stop_; }

    // Set by the run's thread, read by any other.
    void SetProgress(int position, int maximum) noexcept;
    Progress CurrentProgress() const noexcept;

    const KestrelSettings& Settings() const noexcept { return settings_; }
    const platform::Clock& Clock() const noexcept { return *clock_; }

    // The system's clock, shared.
    static std::shared_ptr<const platform::Clock> SystemClock();
    // A clock the caller keeps alive for longer than every run that uses it
    // (the window's clock, which outlives the runs it starts).
    static std::shared_ptr<const platform::Clock> Borrowed(const platform::Clock& clock);

private:
    std::atomic<bool> stop_{false};
    // Position and maximum in one word, so that a reader never sees the
    // position of one bar with the maximum of another.
    std::atomic<std::uint64_t> progress_{0};
    const KestrelSettings settings_;
    const std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace kestrel
