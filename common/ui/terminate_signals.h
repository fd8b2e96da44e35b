// SIGTERM and SIGINT (a logout, a kill, Ctrl+C in a terminal) end a program as
// its own exit command does, so that it saves what it keeps. The handler only
// writes a byte; the action runs on the window thread.
#pragma once

#include <functional>

class QObject;

namespace common {

// Installs the handlers once per process; action runs on owner's thread for
// every signal that arrives while owner lives.
void OnTerminateSignals(QObject& owner, std::function<void()> action);
// Gives both signals their default action back (once the window is gone).
void RestoreTerminateSignals();

}  // namespace common
