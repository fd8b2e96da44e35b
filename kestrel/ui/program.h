// The kestrel program from its start to its end, after the application
// object exists: single-instance test, start-up files, agreement window on the
// first start, main window, event loop.
#pragma once

class QApplication;

namespace kestrel {

// Returns the process exit code.
int RunKestrel(QApplication& app);

}  // namespace kestrel
