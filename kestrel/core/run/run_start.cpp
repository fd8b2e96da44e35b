#include "kestrel/core/run/run_start.h"

#include <stdexcept>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/settings/transliterate.h"
#include "kestrel/core/stage/reporter.h"
#include "platform/text/text.h"

namespace kestrel {

std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks, RunClaims& claims) {
    // What the run can destroy is claimed before anything is checked or
    // touched, and held until the run has ended.
    if (control.Prepared()) throw std::logic_error("PrepareVarsAndStart: the run is prepared already");
    RunClaims::Claim claim;
    std::string report;
    const PreparationInput& input = control.Input();
    const KestrelSettings& s = input.settings;
    const RunClaimKeys keys = ClaimKeysOf(s, SectionSuffix(platform::Trim(s.Variant)), PlannedStagingFolder(input));
    if (const std::optional<ClaimConflict> conflict = claims.TryClaim(keys, input.mode == RunMode::Scheduled, claim))
        report = ClaimRefusedMessage(*conflict);
    else
        report = control.Prepare();
    if (!report.empty()) {
        control.Reporter().PreparationFailed(control.Settings().Variant, report);
        return report;
    }
    DoProcess(control, hooks);
    return report;
}

}  // namespace kestrel
