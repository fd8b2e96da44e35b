/*
 * Runs variants in the background, one worker thread per started run. Start reads the settings and
 * checks them on the caller's thread, writes a refusal to the log, and hands only a run that
 * passed to a worker. VariantRunGuard keeps the same variant from running twice: Start takes the
 * entry and the worker gives it back when done. Finished workers are joined and dropped by Reap,
 * which Start and Working call first.
 */
#include "kestrel/core/scheduled_run.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "kestrel/core/error_text.h"
#include "kestrel/core/import_run.h"
#include "kestrel/core/input_kind.h"
#include "kestrel/core/run_checks.h"
#include "kestrel/core/run_log_lines.h"
#include "kestrel/core/run_messages.h"
#include "kestrel/core/run_variant.h"
#include "platform/text.h"

namespace kestrel {

// Begins with two blanks because LogLine puts the text straight after the time.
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
    // Suffixes that differ only in case are the same variant, so the key is lower-cased here, in
    // Release and in Busy alike.
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    // Search and insert happen under one lock, so of two callers with the same suffix only one
    // gets true.
    if (std::find(busy_.begin(), busy_.end(), key) != busy_.end()) return false;
    busy_.push_back(key);
    return true;
}

void VariantRunGuard::Release(std::string_view suffix) {
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    const auto at = std::find(busy_.begin(), busy_.end(), key);
    // Releasing a suffix that is not held does nothing.
    if (at != busy_.end()) busy_.erase(at);
}

// The answer can be out of date as soon as the lock is released; only TryAcquire claims the
// variant.
bool VariantRunGuard::Busy(std::string_view suffix) const {
    const std::string key = platform::Utf8Lower(suffix);
    std::lock_guard lock(mutex_);
    return std::find(busy_.begin(), busy_.end(), key) != busy_.end();
}

// ---- ScheduledRuns ---------------------------------------------------------------

ScheduledRuns::ScheduledRuns(std::shared_ptr<RunLog> log, std::shared_ptr<VariantRunGuard> guard,
                             const platform::Clock& clock)
    : log_(std::move(log)), guard_(std::move(guard)), clock_(clock) {}

// The workers use the log, guard, clock and stop flag of this object, so they must end before its
// members go.
ScheduledRuns::~ScheduledRuns() { StopAndWait(); }

// With `all` this blocks until every worker has ended; otherwise it takes only those that have set
// `done`, whose join returns almost at once. The worker list has no lock, so calls must come from
// one thread.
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

void ScheduledRuns::StopAndWait() {
    stop_ = true;
    Reap(true);
    // Reset only after the joins: earlier, a worker could miss the request, and left set it would
    // stop later runs as well.
    stop_ = false;
}

void ScheduledRuns::Wait() { Reap(true); }

void ScheduledRuns::LogRefusal(const KestrelSettings& settings, const std::string& report) {
    PreparationResult refused;
    refused.report = report;
    refused.run.mode = RunMode::Scheduled;
    refused.run.settings = settings;
    refused.run.clock = &clock_;
    // A flag of its own, so a stop request meant for the workers does not reach the reporter of a
    // refusal.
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
    // The variant is free again, so its next wait gets a new line in the log.
    if (logged != deferralLogged_.end()) deferralLogged_.erase(logged);

    log_->TrimIfLarger();
    RunHooks hooks = input.hooks;
    std::optional<std::string> loaderScript = input.loaderScript;
    std::shared_ptr<void> deliveryOwner;
    // Hooks handed in by the caller win; the factory is asked only when there is no FTP hook, and
    // its loader script then replaces the one in the input.
    if (!hooks.ftp && input.makeDelivery) {
        ScheduledDelivery delivery = input.makeDelivery();
        hooks.ftp = delivery.ftp;
        loaderScript = std::move(delivery.loaderScript);
        deliveryOwner = std::move(delivery.owner);
    }
    std::shared_ptr<ProductPictures> picturesOwner;
    if (!hooks.pictures && input.makePictures) {
        picturesOwner = input.makePictures();
        // The hook is a bare pointer, so picturesOwner has to live as long as the run; the worker
        // takes it over below.
        hooks.pictures = picturesOwner.get();
    }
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
        p.loaderScript = loaderScript;
        p.clock = &clock_;
        prepared = PrepareRun(p);
    } catch (const std::exception& e) {
        KestrelSettings named;
        // The settings may not have been read at this point, so the log lines name the variant by
        // the task name.
        named.Variant = input.taskName;
        LogRefusal(named, ErrorText(e));
        return ScheduledStart::Refused;
    }
    if (!prepared.Ok()) {
        LogRefusal(prepared.run.settings, prepared.report);
        return ScheduledStart::Refused;
    }
    // Settings that ask for a step this build lacks get that one message.
    const std::string unbuilt = UnbuiltStepMessage(prepared.run.settings, RunMode::Scheduled, hooks);
    if (!unbuilt.empty()) {
        LogRefusal(prepared.run.settings, unbuilt);
        return ScheduledStart::Refused;
    }
    // The variant may have been taken since the Busy test above, for instance by an interactive
    // run; this call decides.
    if (!guard_->TryAcquire(input.suffix)) return ScheduledStart::Deferred;

    auto worker = std::make_unique<Worker>();
    // The worker lives on the heap, so this pointer stays valid when the vector moves its
    // elements.
    Worker* self = worker.get();
    worker->thread = std::thread([this, self, taskId, run = std::move(prepared.run), hooks,
                                  deliveryOwner = std::move(deliveryOwner), picturesOwner = std::move(picturesOwner),
                                  suffix = input.suffix,
                                  finished = std::move(finished)] {
        LogReporter reporter(*log_, stop_, clock_);
        auto failed = [&](const std::string& text) {
            reporter.Log(LogLine(clock_, "  " + text));
            reporter.Log(LogLine(clock_, RunEndText(run.settings.Variant), true));
            reporter.Log(LogLine(clock_, kLogSeparator));
        };
        // An exception leaving a thread function would end the whole program, so each one becomes
        // log lines here.
        try {
            DoProcess(run, reporter, hooks);
        } catch (const std::exception& e) {
            failed(ErrorText(e));
        } catch (...) {
            failed("Неизвестная ошибка");
        }
        // The order matters: the variant is free before `finished` is called, and `done` comes
        // last so that Reap(false) does not wait on a callback. The callback must not call Wait or
        // StopAndWait, which would join the thread it runs on.
        guard_->Release(suffix);
        if (finished) finished(taskId);
        self->done = true;
    });
    workers_.push_back(std::move(worker));
    return ScheduledStart::Started;
}

}  // namespace kestrel
