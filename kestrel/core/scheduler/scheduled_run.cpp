#include "kestrel/core/scheduler/scheduled_run.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/error_text.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/scheduler/log_reporter.h"
#include "kestrel/core/stage/run_log_lines.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/run/run_variant.h"
#include "platform/text/text.h"

namespace kestrel {

std::string DeferredRunText(std::string_view variant) {
    return "  Формирование sql-файлов [" + std::string(variant) +
           "] отложено: этот вариант настроек уже выполняется!";
}

std::string VariantBusyMessage(std::string_view variant) {
    return "Вариант настроек \"" + std::string(variant) +
           "\" сейчас выполняется по расписанию.\r\nДождитесь окончания его выполнения.";
}

// ---- VariantRunGuard -------------------------------------------------------------

bool VariantRunGuard::TryAcquire(std::string_view suffix) {
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    if (std::find(busy_.begin(), busy_.end(), key) != busy_.end()) return false;
    busy_.push_back(key);
    return true;
}

void VariantRunGuard::Release(std::string_view suffix) {
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    const auto at = std::find(busy_.begin(), busy_.end(), key);
    if (at != busy_.end()) busy_.erase(at);
}

bool VariantRunGuard::Busy(std::string_view suffix) const {
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    return std::find(busy_.begin(), busy_.end(), key) != busy_.end();
}

// ---- ScheduledRuns ---------------------------------------------------------------

namespace {

// A worker's reporter: the run's lines go to the log, its progress to its
// run control.
class WorkerReporter final : public LogReporter {
public:
    WorkerReporter(RunLog& log, RunControl& control)
        : LogReporter(log, control.StopFlag(), control.Clock()), control_(control) {}
    void Progress(int position, int maximum) override { control_.SetProgress(position, maximum); }

private:
    RunControl& control_;
};

}  // namespace

// --------------------------------------------------------------

ScheduledRuns::ScheduledRuns(std::shared_ptr<RunLog> log, std::shared_ptr<VariantRunGuard> guard,
                             const platform::Clock& clock)
    : log_(std::move(log)), guard_(std::move(guard)), clock_(clock) {}

ScheduledRuns::~ScheduledRuns() { StopAndWait(); }

void ScheduledRuns::Reap(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        Worker& w = **it;
        if (all || w.done.load()) {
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
    stop_ = true;
    for (const std::unique_ptr<Worker>& w : workers_) w->control.RequestStop();
}

void ScheduledRuns::StopAndWait() {
    RequestStop();
    Reap(true);
    stop_ = false;
}

void ScheduledRuns::Wait() { Reap(true); }

void ScheduledRuns::LogRefusal(const KestrelSettings& settings, const std::string& report) {
    PreparationResult refused;
    refused.report = report;
    refused.run.mode = RunMode::Scheduled;
    refused.run.settings = settings;
    refused.run.clock = &clock_;
    const std::atomic<bool> noStop{false};
    LogReporter reporter(*log_, noStop, clock_);
    ReportPreparationFailure(refused, reporter);
}

ScheduledStart ScheduledRuns::Start(int taskId, const ScheduledStartInput& input, Finished finished) {
    Reap(false);
    const std::string key = platform::Utf8Lower(input.suffix);
    const auto logged = std::find(deferralLogged_.begin(), deferralLogged_.end(), key);
    if (guard_->Busy(input.suffix)) {
        // One line for the wait, not one a tick.
        if (logged == deferralLogged_.end()) {
            log_->Append(LogLine(clock_, DeferredRunText(input.taskName)));
            deferralLogged_.push_back(key);
        }
        return ScheduledStart::Deferred;
    }
    if (logged != deferralLogged_.end()) deferralLogged_.erase(logged);

    log_->TrimIfLarger();
    std::shared_ptr<RunSteps> steps = input.makeSteps ? input.makeSteps() : std::make_shared<RunSteps>();
    PreparationResult prepared;
    try {
        // A snapshot of the variant: the settings the window shows, and an
        // interactive run's, stay as they are.
        const KestrelSettings settings = ReadVariantForRun(input.settingsFile, input.suffix, clock_);
        // The scheduled run has no YML road.
        if (InputKindOf(settings.InputFile) == InputKind::Yml) {
            LogRefusal(settings, std::string(kYmlOnlyInteractiveMessage));
            return ScheduledStart::Refused;
        }
        PreparationInput p;
        p.mode = RunMode::Scheduled;
        p.settings = settings;
        p.variantPosition = input.variantPosition;
        p.tempFolder = input.tempFolder;
        p.loaderScript = steps->LoaderScript();
        p.clock = &clock_;
        prepared = PrepareRun(p);
    } catch (const std::exception& e) {
        KestrelSettings named;
        named.Variant = input.taskName;
        LogRefusal(named, common::ErrorText(e));
        return ScheduledStart::Refused;
    }
    if (!prepared.Ok()) {
        LogRefusal(prepared.run.settings, prepared.report);
        return ScheduledStart::Refused;
    }
    if (!guard_->TryAcquire(input.suffix)) return ScheduledStart::Deferred;

    // The worker's run control holds its settings snapshot and the clock;
    // the owner's stop request reaches the run through it.
    auto worker = std::make_unique<Worker>(prepared.run, clock_);
    if (stop_) worker->control.RequestStop();
    Worker* self = worker.get();
    worker->thread = std::thread([this, self, taskId, run = std::move(prepared.run), steps = std::move(steps),
                                  suffix = input.suffix,
                                  finished = std::move(finished)] {
        RunControl& control = self->control;
        WorkerReporter reporter(*log_, control);
        auto failed = [&](const std::string& text) {
            reporter.Log(LogLine(control.Clock(), "  " + text));
            reporter.Log(LogLine(control.Clock(), RunEndText(control.Settings().Variant), true));
            reporter.Log(LogLine(control.Clock(), kLogSeparator));
        };
        try {
            DoProcess(run, reporter, steps->hooks);
        } catch (const std::exception& e) {
            failed(common::ErrorText(e));
        } catch (...) {
            failed("Неизвестная ошибка");
        }
        guard_->Release(suffix);
        if (finished) finished(taskId);
        self->done = true;
    });
    workers_.push_back(std::move(worker));
    return ScheduledStart::Started;
}

}  // namespace kestrel
