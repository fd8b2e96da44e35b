// Window tests of the interactive run, which works on a thread of its own:
// the test lets the window's events run until the run has ended (its end
// handled on the window's thread), with a guard far above any real run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "kestrel/ui/run_controller.h"

namespace kestrel::testing {

// Lets events run until no interactive run works; false (and a test failure)
// when one still works after guardMs.
inline bool WaitForRunEnd(int guardMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (InteractiveRunWorking()) {
        if (waited.elapsed() > guardMs) {
            ADD_FAILURE() << "the interactive run did not end";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // The end's own queued work (a close asked for meanwhile).
    QCoreApplication::processEvents();
    return true;
}

}  // namespace kestrel::testing
