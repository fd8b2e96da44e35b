#include "kestrel/core/run/run_start.h"

#include <string>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_messages.h"

namespace kestrel {

PreparationResult PrepareVarsAndStart(const PreparationInput& input, RunReporter& reporter, const RunHooks& hooks) {
    const std::string unbuilt = UnbuiltStepMessage(input.settings, input.mode, hooks);
    if (!unbuilt.empty()) {
        PreparationResult refused;
        refused.report = unbuilt;
        refused.run.mode = input.mode;
        refused.run.settings = input.settings;
        refused.run.clock = input.clock ? input.clock : &platform::SystemClock::Instance();
        if (input.mode == RunMode::Interactive)
            reporter.Info(unbuilt, std::string(kKestrelCaption));
        else
            ReportPreparationFailure(refused, reporter);
        return refused;
    }
    PreparationResult result = PrepareRun(input);
    if (!result.Ok()) {
        ReportPreparationFailure(result, reporter);
        return result;
    }
    DoProcess(result.run, reporter, hooks);
    return result;
}

}  // namespace kestrel
