// The one place that prepares and starts a run: the checks, then the run on
// the calling thread (the run's worker).
#pragma once

#include <string>

#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

// Prepares the handle's run (RunControl::Prepare) and, when every check
// passed, runs it (DoProcess) with its steps; a failed preparation goes to the
// handle's reporter (PreparationFailed). Returns the preparation's report:
// empty when the run went ahead.
std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks);

}  // namespace kestrel
