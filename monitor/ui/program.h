// The monitor's start: one instance per user, the data folder, the windows.
#pragma once

class QApplication;

namespace monitor {

inline constexpr char kApplicationTitle[] = "Monitor Orvalis";

int RunMonitor(QApplication& app);

}  // namespace monitor
