// Scheduled runs: a due task's preparation (on the window's thread, with a
// snapshot of its variant's settings read from the file, held by the run's
// handle) and its run on a worker thread of its own through the import run's
// shared body, its lines going to the log file.
//
// A variant runs once at a time: a second run of it would clear the folders
// the first still writes or delivers from. VariantRunGuard keeps that record
// for scheduled and interactive runs alike.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/steps/run_steps.h"
#include "kestrel/core/stage/run_log.h"
#include "platform/text/date_time.h"
#include "kestrel/core/stage/program_title.h"

namespace kestrel {

inline constexpr std::string_view kYmlOnlyInteractiveMessage =
    "Обработка данных Яндекс.Маркет возможна только в интерактивном режиме!";
// The end-of-run balloon.
inline constexpr std::string_view kBalloonTitle = kProgramTitle;
inline constexpr std::string_view kBalloonText = "Завершено формирование sql-файлов";

// The log line of a due task that waits because its variant is running.
std::string DeferredRunText(std::string_view variant);
// The message of an interactive run refused while a scheduled run of the same
// variant works.
std::string VariantBusyMessage(std::string_view variant);

// The variants (section suffixes, letter case ignored) that run now.
class VariantRunGuard {
public:
    // False when the variant runs already.
    bool TryAcquire(std::string_view suffix);
    void Release(std::string_view suffix);
    bool Busy(std::string_view suffix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> busy_;  // lower case
};

// What a scheduled start needs besides the task.
struct ScheduledStartInput {
    std::filesystem::path settingsFile;
    std::string suffix;        // the task's section suffix
    std::string taskName;      // the task's variant name, for a deferral line
    int variantPosition = 0;   // in the variant list (the FTP staging folder)
    std::filesystem::path tempFolder;  // empty: the private temporary folder
    // Makes the steps of each run (none: the program's own), fresh for it,
    // since several runs may work at once.
    std::function<std::shared_ptr<RunSteps>()> makeSteps;
};

enum class ScheduledStart {
    Started,   // a worker runs it; its end is reported through the finished callback
    Refused,   // its settings failed (the five lines are logged): the task is finished now
    Deferred,  // its variant runs already: it waits for the next tick
};

// The worker threads of scheduled runs. The owner lives on the window's
// thread; workers report their end through the finished callback, called on
// the worker's thread after its last line (the owner hands it over to its own
// thread).
class ScheduledRuns {
public:
    using Finished = std::function<void(int taskId)>;

    ScheduledRuns(std::shared_ptr<RunLog> log, std::shared_ptr<VariantRunGuard> guard,
                  const platform::Clock& clock = platform::SystemClock::Instance());
    // Stops the workers at their next row and waits for them.
    ~ScheduledRuns();
    ScheduledRuns(const ScheduledRuns&) = delete;
    ScheduledRuns& operator=(const ScheduledRuns&) = delete;

    // Prepares the task's run and, when its settings pass, starts its worker.
    ScheduledStart Start(int taskId, const ScheduledStartInput& input, Finished finished);

    // Workers that have not ended yet.
    int Working();
    // Asks every worker (through its run's handle) to stop at its next row;
    // they drop their unfinished files and still write their end lines. A run
    // started before StopAndWait returns is asked at its start.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // RequestStop, then waits until all have ended; later starts run again.
    void StopAndWait();
    // Waits until all workers have ended, without asking them to stop.
    void Wait();

    RunLog& Log() { return *log_; }
    VariantRunGuard& Guard() { return *guard_; }

private:
    struct Worker {
        std::unique_ptr<RunControl> control;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void Reap(bool all);
    void LogRefusal(const std::string& variant, const std::string& report);

    std::shared_ptr<RunLog> log_;
    std::shared_ptr<VariantRunGuard> guard_;
    const platform::Clock& clock_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::string> deferralLogged_;  // lower-case suffixes
};

}  // namespace kestrel
