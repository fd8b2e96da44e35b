// The kestrel program from its start to its end, after the application
// object exists: single-instance test, start-up files, agreement window on the
// first start, main window, event loop.
#pragma once

class QApplication;

namespace common {
class Dialogs;
}

namespace kestrel {

// Returns the process exit code. Boxes go through dialogs (none: the
// desktop's own).
int RunKestrel(QApplication& app, common::Dialogs* dialogs = nullptr);

}  // namespace kestrel
