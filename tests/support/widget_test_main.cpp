// Entry point of the window tests: one QApplication for the whole run, made
// before the first test and gone before the program's static objects (or one
// of the program's unprivileged actions, without a QApplication).
#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    if (const int code = testsupport::RunActionIfAsked(argc, argv); code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
