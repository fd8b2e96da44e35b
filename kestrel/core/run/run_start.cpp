#include "kestrel/core/run/run_start.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/error_text.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/settings/transliterate.h"
#include "kestrel/core/stage/output_staging.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "platform/files/folders.h"
#include "platform/text/error_reason.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

std::optional<ClaimConflict> HoldRun(const RunControl& control, RunClaims& claims, RunHold& hold) {
    if (control.Prepared()) throw std::logic_error("HoldRun: the run is prepared already");
    hold = RunHold();
    const PreparationInput& input = control.Input();
    const KestrelSettings& s = input.settings;
    const RunClaimKeys keys = ClaimKeysOf(s, SectionSuffix(platform::Trim(s.Variant)), PlannedStagingFolder(input));
    if (std::optional<ClaimConflict> conflict = claims.TryClaim(keys, input.mode == RunMode::Scheduled, hold.claim_))
        return conflict;
    if (!s.ImportOrder || keys.folders.empty()) return std::nullopt;
    const fs::path& folder = keys.folders.front();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;  // the checks will say so
    bool lockable = true;
    try {
        hold.lock_ = platform::FolderLock::TryTake(folder, kOutputLockName);
    } catch (const platform::FolderError& e) {
        // A file system that keeps no locks (a share mounted without them)
        // leaves the claims of this process; any other reason refuses.
        const int err = e.code().value();
        lockable = !(err == ENOLCK || err == EOPNOTSUPP || err == EINVAL);
        if (lockable) {
            hold = RunHold();
            throw std::runtime_error("Не удалось начать запись в каталог \"" + folder.string() +
                                     "\": " + platform::RussianReason(e.code()) + ".");
        }
    }
    if (lockable && !hold.lock_) {
        hold = RunHold();
        ClaimConflict c;
        c.kind = ClaimConflict::Kind::FolderLocked;
        c.what = folder.string();
        return c;
    }
    hold.folder_ = folder;
    return std::nullopt;
}

std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks, RunHold hold) {
    if (control.Prepared()) throw std::logic_error("PrepareVarsAndStart: the run is prepared already");
    std::string report;
    // Before anything else in the folder: a commit that a kill cut short is
    // finished, so the folder holds one whole set whatever this run does.
    if (!hold.LockedFolder().empty()) {
        try {
            FinishOutputCommit(hold.LockedFolder(), NormalisePictFolderName(control.Settings().NamePictFolder));
        } catch (const std::exception& e) {
            report = common::ErrorText(e);
        }
    }
    if (report.empty()) report = control.Prepare();
    if (!report.empty()) {
        control.Reporter().PreparationFailed(control.Settings().Variant, report);
        return report;
    }
    DoProcess(control, hooks);
    return report;
}

std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks, RunClaims& claims) {
    // What the run can destroy is held before anything is checked or
    // touched, and until the run has ended.
    RunHold hold;
    std::string report;
    try {
        if (const std::optional<ClaimConflict> conflict = HoldRun(control, claims, hold))
            report = ClaimRefusedMessage(*conflict);
    } catch (const std::runtime_error& e) {
        report = e.what();
    }
    if (!report.empty()) {
        control.Reporter().PreparationFailed(control.Settings().Variant, report);
        return report;
    }
    return PrepareVarsAndStart(control, hooks, std::move(hold));
}

}  // namespace kestrel
