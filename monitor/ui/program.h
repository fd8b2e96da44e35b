// The monitor's start: one instance per user and data folder, the data
// folder, the windows.
#pragma once

#include "common/ui/program_start.h"

class QApplication;

namespace common {
class Dialogs;
}

namespace monitor {

inline constexpr char kAlreadyRunning[] = "Монитор уже запущен!";

// What the monitor's start is: its title and icon, the tray, its data folder
// and a second start that is refused with kAlreadyRunning.
common::ProgramSpec MonitorStart();

// Returns the process exit code. Boxes go through dialogs (none: the
// desktop's own).
int RunMonitor(QApplication& app, common::Dialogs* dialogs = nullptr);

}  // namespace monitor
