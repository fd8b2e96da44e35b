#include "kestrel/core/run/run_start.h"

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/stage/reporter.h"

namespace kestrel {

std::string PrepareVarsAndStart(RunControl& control, const RunHooks& hooks) {
    std::string report = control.Prepare();
    if (!report.empty()) {
        control.Reporter().PreparationFailed(control.Settings().Variant, report);
        return report;
    }
    DoProcess(control, hooks);
    return report;
}

}  // namespace kestrel
