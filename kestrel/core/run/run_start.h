// The one place that prepares and starts a run, the window's and a scheduled
// one alike: what the run can destroy is held, a commit that a kill cut short
// in its output folder is finished, then the checks, then the run on the
// calling thread (the run's worker).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kestrel/core/run/run_claims.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_hooks.h"
#include "platform/files/folder_lock.h"

namespace kestrel {

// What a run holds for as long as it works: its claims in this process (its
// variant, the folder it writes, the store it delivers to) and, for a local
// delivery, the lock of its output folder, which keeps out the runs of other
// processes (another user of the computer, another computer on a shared
// folder). Given back when the hold goes.
class RunHold {
public:
    RunHold() = default;
    RunHold(RunHold&&) noexcept = default;
    RunHold& operator=(RunHold&&) noexcept = default;

    // The output folder held (its lock, unless its file system keeps none);
    // empty for a run that writes none.
    const std::filesystem::path& LockedFolder() const { return folder_; }

private:
    friend std::optional<ClaimConflict> HoldRun(const RunControl& control, RunClaims& claims, RunHold& hold);
    RunClaims::Claim claim_;
    std::optional<platform::FolderLock> lock_;
    std::filesystem::path folder_;
};

// Holds what the run of the handle (not prepared yet) can destroy: its claims
// in `claims`, then the lock of its output folder (a local delivery whose
// folder exists), before anything in the folder is touched. `hold` holds all
// of it, or nothing and the first conflict is returned: a claim of another
// run of this process (naming its variant), or the folder locked by another
// process. Throws std::runtime_error, worded for the user, when the folder's
// lock cannot be had for another reason (no right to write there). A folder
// whose file system keeps no locks is held by the claims alone.
std::optional<ClaimConflict> HoldRun(const RunControl& control, RunClaims& claims, RunHold& hold);

// Finishes a recorded commit in the held output folder, then prepares the
// handle's run (RunControl::Prepare) and, when every check passed, runs it
// (DoProcess) with its steps, holding `hold` until it has ended. A commit that
// cannot be finished, or a failed preparation, goes to the handle's reporter
// (PreparationFailed). Returns that report: empty when the run went ahead.
// A scheduled run comes here with the hold its start took.
std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks, RunHold hold);

// The window's start: holds what the run can destroy (HoldRun) in `claims`,
// then as above. A conflict, or a lock that cannot be had, is the reporter's
// PreparationFailed, with the message that names the other variant or the
// folder.
std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks,
                                RunClaims& claims = RunClaims::Process());

}  // namespace kestrel
