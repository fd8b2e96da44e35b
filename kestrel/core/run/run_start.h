// The one place that prepares and starts a run: the checks, the claims, then
// the run on the calling thread (the run's worker).
#pragma once

#include <string>

#include "kestrel/core/run/run_claims.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

// Prepares the handle's run (RunControl::Prepare) and, when every check
// passed, claims what it can destroy (its variant, the folder it writes, the
// store it delivers to) in `claims` and runs it (DoProcess) with its steps,
// holding the claims until it has ended. A failed preparation, or a claim held
// by another run, goes to the handle's reporter (PreparationFailed, with the
// message that names the other variant). Returns that report: empty when the
// run went ahead.
std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks,
                                RunClaims& claims = RunClaims::Process());

}  // namespace kestrel
