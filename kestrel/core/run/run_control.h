// The handle of one import run, shared by whoever started it (the window, the
// scheduler) and the run's worker thread: the run's settings (the preparation's
// input, then the prepared run: one copy per run, moved in), its stop source,
// its clock, its progress and its reporter. The run's body reads everything
// from here (DoProcess, PrepareVarsAndStart).
//
// A stop travels from the starter's RequestStop through the stop token (the
// prepared run's `stop`, and the bound reporter's ShouldStop) to the run's
// next check and into its steps' waits, threads and transfers; the progress
// the run sets is read by any thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_progress.h"
#include "platform/text/date_time.h"

namespace kestrel {

class RunControl {
public:
    using Progress = RunProgress::Value;

    // A run still to be prepared (PrepareVarsAndStart). The input's clock
    // becomes the handle's; the reporter is bound to the handle until it ends.
    RunControl(PreparationInput input, std::shared_ptr<RunReporter> reporter,
               std::shared_ptr<const platform::Clock> clock = SystemClock());
    // A run prepared already (DoProcess).
    RunControl(PreparedRun run, std::shared_ptr<RunReporter> reporter,
               std::shared_ptr<const platform::Clock> clock = SystemClock());
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // The checks (PrepareRun) on the input, which they take over; the prepared
    // run replaces it. Returns the report: empty when the run may start.
    std::string Prepare();
    bool Prepared() const noexcept { return !input_; }
    // The preparation's input, until the run is prepared.
    const PreparationInput& Input() const { return *input_; }
    // The prepared run (after Prepare).
    const PreparedRun& Run() const noexcept { return run_; }
    // The run's settings: the input's until the run is prepared, then the
    // prepared run's.
    const KestrelSettings& Settings() const noexcept { return input_ ? input_->settings : run_.settings; }
    RunMode Mode() const noexcept { return input_ ? input_->mode : run_.mode; }
    const platform::Clock& Clock() const noexcept { return *clock_; }
    RunReporter& Reporter() const noexcept { return *reporter_; }

    // Asks the run to stop at its next check; its unfinished files are
    // dropped. Any thread, any number of times.
    void RequestStop() noexcept { stop_.request_stop(); }
    bool StopRequested() const noexcept { return stop_.stop_requested(); }
    std::stop_token StopToken() const noexcept { return stop_.get_token(); }
    // The run's one stop, for whoever else must be able to ask it.
    std::stop_source StopSource() const noexcept { return stop_; }

    // Set by the run's thread, read by any other.
    void SetProgress(int position, int maximum) noexcept { progress_.Set(position, maximum); }
    Progress CurrentProgress() const noexcept { return progress_.Get(); }

    // Set once the run's body has returned; any thread may ask.
    void MarkDone() noexcept { done_.store(true); }
    bool Done() const noexcept { return done_.load(); }

    // The system's clock, shared.
    static std::shared_ptr<const platform::Clock> SystemClock();
    // A clock the caller keeps alive for longer than every run that uses it
    // (the window's clock, which outlives the runs it starts).
    static std::shared_ptr<const platform::Clock> Borrowed(const platform::Clock& clock);
    // A reporter the caller keeps alive for longer than the handle.
    static std::shared_ptr<RunReporter> Borrowed(RunReporter& reporter);

private:
    std::optional<PreparationInput> input_;
    PreparedRun run_;
    std::stop_source stop_;
    RunProgress progress_;
    std::atomic<bool> done_{false};
    const std::shared_ptr<const platform::Clock> clock_;
    const std::shared_ptr<RunReporter> reporter_;
};

}  // namespace kestrel
