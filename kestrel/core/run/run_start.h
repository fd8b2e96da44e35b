// The one place that prepares and starts a run: the checks, then the run on
// the calling thread.
#pragma once

#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

class RunReporter;

// Prepares the run and, when every check passed, runs it (DoProcess) with
// its steps; a failed preparation is reported. Returns the preparation's
// result.
PreparationResult PrepareVarsAndStart(const PreparationInput& input, RunReporter& reporter, const RunHooks& hooks);

}  // namespace kestrel
