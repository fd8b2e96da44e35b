// Entry point of the screen-fit tests: one QApplication on an off-screen
// display of one 1024 x 768 screen, the smallest desktop the programs support
// (or one of the program's unprivileged actions, without a QApplication).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    if (const int code = testsupport::RunActionIfAsked(argc, argv); code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768}]})") < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
