/*
 * Describes the monitor's start as a spec, passes it to the shared start code and, unless that
 * already yields an exit code, shows the main window and runs the event loop.
 */
#include "monitor/ui/program.h"

#include <QApplication>

#include "common/ui/dialogs.h"
#include "monitor/core/settings.h"
#include "monitor/core/program_title.h"
#include "monitor/ui/icon.h"
#include "monitor/ui/main_window.h"

namespace monitor {

common::ProgramSpec MonitorStart() {
    common::ProgramSpec spec;
    spec.title = QString::fromUtf8(kProgramTitle);
    spec.icon = MonitorIcon();
    spec.errorCaption = QStringLiteral("Ошибка");
    spec.staysInTray = true;
    // StartupDataFolder runs when this callback is called, not while the spec is built.
    spec.dataFolder = [] { return StartupDataFolder(); };
    // A second start says so and ends before any window or poll exists; the
    // running monitor is left as it is.
    spec.instanceName = QStringLiteral("monitor");
    spec.secondStart = common::ProgramSpec::SecondStart::Refused;
    spec.refusedText = QString::fromUtf8(kAlreadyRunning);
    return spec;
}

int RunMonitor(QApplication& app, common::Dialogs* dialogs) {
    InitMonitorResources();
    const common::StartedProgram started = common::StartProgram(app, MonitorStart(), common::DialogsOr(dialogs));
    // Set when the start has already ended: a refused second start returns 0 here, before any
    // window is built.
    if (started.exitCode) return *started.exitCode;
    // Refers into started, which is declared before the window and so outlives it.
    const std::filesystem::path& dataFolder = started.dataFolder;

    TfrmMain window({dataFolder, dataFolder / kSettingsFileName}, dialogs);
    window.show();
    return common::RunEventLoop(app, [&window] { window.N5Click(); });
}

}  // namespace monitor
