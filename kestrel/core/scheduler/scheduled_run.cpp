#include "kestrel/core/scheduler/scheduled_run.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/error_text.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/scheduler/log_reporter.h"
#include "kestrel/core/stage/run_log_lines.h"
#include "kestrel/core/run/run_variant.h"
#include "platform/text/text.h"

namespace kestrel {

// ---- ScheduledRuns ---------------------------------------------------------------

ScheduledRuns::ScheduledRuns(std::shared_ptr<RunLog> log, RunClaims& claims, const platform::Clock& clock)
    : log_(std::move(log)), claims_(claims), clock_(clock) {}

ScheduledRuns::~ScheduledRuns() { StopAndWait(); }

void ScheduledRuns::Reap(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        Worker& w = **it;
        if (all || w.control->Done()) {
            if (w.thread.joinable()) w.thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

int ScheduledRuns::Working() {
    Reap(false);
    return static_cast<int>(workers_.size());
}

void ScheduledRuns::RequestStop() {
    for (const std::unique_ptr<Worker>& w : workers_) w->control->RequestStop();
}

void ScheduledRuns::StopAndWait() {
    RequestStop();
    Reap(true);
}

void ScheduledRuns::Wait() { Reap(true); }

void ScheduledRuns::LogRefusal(const std::string& variant, const std::string& report) {
    LogReporter(*log_, clock_).PreparationFailed(variant, report);
}

ScheduledStart ScheduledRuns::Start(int taskId, const ScheduledStartInput& input, Finished finished) {
    Reap(false);
    const std::string key = platform::Utf8Lower(input.suffix);
    const auto logged = std::find(deferralLogged_.begin(), deferralLogged_.end(), key);
    // A snapshot of the variant: the settings the window shows, and an
    // interactive run's, stay as they are.
    PreparationInput p;
    p.mode = RunMode::Scheduled;
    try {
        p.settings = ReadVariantForRun(input.settingsFile, input.suffix, clock_);
    } catch (const std::exception& e) {
        LogRefusal(input.taskName, common::ErrorText(e));
        return ScheduledStart::Refused;
    }
    // The scheduled run has no YML road.
    if (InputKindOf(p.settings.InputFile) == InputKind::Yml) {
        LogRefusal(p.settings.Variant, std::string(kYmlOnlyInteractiveMessage));
        return ScheduledStart::Refused;
    }
    p.variantPosition = input.variantPosition;
    p.tempFolder = input.tempFolder;
    p.settingsFile = input.settingsFile;
    p.dataFolder = log_->File().parent_path();  // the log lives in the data folder

    std::shared_ptr<RunSteps> steps;
    std::unique_ptr<RunControl> control;
    RunHold hold;
    try {
        steps = input.makeSteps ? input.makeSteps() : std::make_shared<RunSteps>();
        p.loaderScript = steps->LoaderScript();
        // The run's handle holds its one copy of the settings, its lines go
        // to the log; the owner's stop request reaches the run through it.
        control = std::make_unique<RunControl>(std::move(p), std::make_shared<LogReporter>(*log_, clock_),
                                               RunControl::Borrowed(clock_));
        // What the run can destroy is held before anything is checked or
        // touched; another run holding any of it makes this one wait.
        if (const std::optional<ClaimConflict> conflict = HoldRun(*control, claims_, hold)) {
            // One line for the wait, not one a tick.
            if (logged == deferralLogged_.end()) {
                const std::string name =
                    input.taskName.empty() ? platform::Trim(control->Settings().Variant) : input.taskName;
                log_->Append(LogLine(clock_, DeferredRunText(name, *conflict)));
                deferralLogged_.push_back(key);
            }
            return ScheduledStart::Deferred;
        }
    } catch (const std::exception& e) {
        LogRefusal(input.taskName, common::ErrorText(e));
        return ScheduledStart::Refused;
    }
    if (logged != deferralLogged_.end()) deferralLogged_.erase(logged);
    log_->TrimIfLarger();

    // The worker starts the run through the one run start: the folder's
    // commit finished, the checks (a failed one is logged), the run.
    auto worker = std::make_unique<Worker>();
    worker->control = std::move(control);
    RunControl& run = *worker->control;
    worker->thread = std::thread(
        [&run, taskId, steps = std::move(steps), hold = std::move(hold), finished = std::move(finished)]() mutable {
            bool ran = true;
            try {
                ran = PrepareVarsAndStart(run, steps->hooks, std::move(hold)).empty();
            } catch (const std::exception& e) {
                run.Reporter().Failed(common::ErrorText(e));
            } catch (...) {
                run.Reporter().Failed("Неизвестная ошибка");
            }
            if (finished) finished(taskId, ran);
            run.MarkDone();
        });
    workers_.push_back(std::move(worker));
    return ScheduledStart::Started;
}

}  // namespace kestrel
