// The monitor's picture (window, tray and about window) and its resources.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace monitor {

QPixmap MonitorPixmap(int size);
QIcon MonitorIcon();

// Makes the program's resources (the help text) available; they live in a
// static library, so they are registered by hand. Safe to call again.
void InitMonitorResources();

}  // namespace monitor
