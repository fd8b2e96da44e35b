// Scheduled runs: a due task's start (on the window's thread: a snapshot of
// its variant's settings read from the file into the run's handle, and what
// the run can destroy held) and its run on a worker thread of its own through
// the one run start (PrepareVarsAndStart: the checks, then the import run's
// shared body), its lines going to the log file.
//
// A run holds its variant, the folder it writes and the store it delivers to
// (RunClaims, shared with the interactive run) and the lock of its output
// folder (against other processes): a due task whose claims or folder are held
// by another run waits for the next tick, with one line in the log for the
// wait. A run stops only through its handle.
#pragma once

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
#include "kestrel/core/run/run_claims.h"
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
    Started,   // a worker runs it (its checks first); its end is reported through the finished callback
    Refused,   // its settings could not be read or cannot be scheduled (the five lines are logged): the
               // task is finished now
    Deferred,  // another run holds its claims or its folder: it waits for the next tick
};

// The worker threads of scheduled runs. The owner lives on the window's
// thread; workers report their end through the finished callback, called on
// the worker's thread after its last line (the owner hands it over to its own
// thread), with `ran` false when the run's checks refused it (its lines are
// logged, nothing ran).
class ScheduledRuns {
public:
    using Finished = std::function<void(int taskId, bool ran)>;

    // claims: shared with every other run of the process.
    ScheduledRuns(std::shared_ptr<RunLog> log, RunClaims& claims = RunClaims::Process(),
                  const platform::Clock& clock = platform::SystemClock::Instance());
    // Stops the workers at their next row and waits for them.
    ~ScheduledRuns();
    ScheduledRuns(const ScheduledRuns&) = delete;
    ScheduledRuns& operator=(const ScheduledRuns&) = delete;

    // Reads the task's variant and holds what its run can destroy; when that
    // is free, starts its worker, which checks and runs it.
    ScheduledStart Start(int taskId, const ScheduledStartInput& input, Finished finished);

    // Workers that have not ended yet.
    int Working();
    // Asks every worker's run (through its handle) to stop at its next row;
    // they drop their unfinished files and still write their end lines.
    void RequestStop();
    // RequestStop, then waits until all have ended.
    void StopAndWait();
    // Waits until all workers have ended, without asking them to stop.
    void Wait();

    RunLog& Log() { return *log_; }
    RunClaims& Claims() { return claims_; }

private:
    struct Worker {
        std::unique_ptr<RunControl> control;  // its stop, and its end (Done)
        std::thread thread;
    };
    void Reap(bool all);
    void LogRefusal(const std::string& variant, const std::string& report);

    std::shared_ptr<RunLog> log_;
    RunClaims& claims_;
    const platform::Clock& clock_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::string> deferralLogged_;  // lower-case suffixes
};

}  // namespace kestrel
