#include "kestrel/core/run/run_start.h"

#include <string>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_messages.h"

namespace kestrel {

PreparationResult PrepareVarsAndStart(const PreparationInput& input, RunReporter& reporter, const RunHooks& hooks) {
    PreparationResult result = PrepareRun(input);
    if (!result.Ok()) {
        ReportPreparationFailure(result, reporter);
        return result;
    }
    DoProcess(result.run, reporter, hooks);
    return result;
}

}  // namespace kestrel
