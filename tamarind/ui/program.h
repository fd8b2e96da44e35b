// The migrator from its start to its end, after the application object
// exists: the shared start, the program's folder, the window, the event loop.
#pragma once

class QApplication;

namespace common {
class Dialogs;
}

namespace tamarind {

// Returns the process exit code. Boxes go through dialogs (none: the
// desktop's own).
int RunTamarind(QApplication& app, common::Dialogs* dialogs = nullptr);

}  // namespace tamarind
