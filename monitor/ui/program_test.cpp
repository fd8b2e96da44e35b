// The monitor's start as a user meets it when the monitor already runs.
#include "monitor/ui/program.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "monitor/ui/main_window.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

using common::testing::RecordingDialogs;

// Points the monitor's data folder at a fresh temporary folder.
struct FreshUser {
    FreshUser() : oldData(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
    }
    ~FreshUser() {
        qputenv("XDG_DATA_HOME", oldData);
        qApp->setQuitOnLastWindowClosed(true);
    }
    testsupport::TempDir dir;
    QByteArray oldData;
};

bool AMonitorWindowExists() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmMain*>(w)) return true;
    return false;
}

// A second start says "Монитор уже запущен!" in an error box and ends before
// any window exists; the running monitor is not asked to come forward.
TEST(Program, ASecondStartSaysTheMonitorRunsAndLeavesTheFirstAlone) {
    FreshUser user;
    RecordingDialogs firstDialogs;
    const common::StartedProgram first = common::StartProgram(*qApp, MonitorStart(), firstDialogs);
    ASSERT_FALSE(first.exitCode.has_value());
    ASSERT_NE(first.instance, nullptr);
    EXPECT_EQ(first.dataFolder, user.dir / "MonitorOrvalis");
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Monitor Orvalis"));
    int raised = 0;
    QObject::connect(first.instance.get(), &common::SingleInstance::RaiseRequested, [&raised] { ++raised; });

    RecordingDialogs dialogs;
    EXPECT_EQ(RunMonitor(*qApp, &dialogs), 0);
    ASSERT_EQ(dialogs.entries.size(), 1u);
    EXPECT_EQ(dialogs.entries[0].kind, RecordingDialogs::Kind::Message);
    EXPECT_EQ(dialogs.entries[0].box, common::Dialogs::Box::Critical);
    EXPECT_EQ(dialogs.entries[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.entries[0].text, QStringLiteral("Монитор уже запущен!"));
    EXPECT_FALSE(AMonitorWindowExists());
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(firstDialogs.entries.empty());
}

}  // namespace
}  // namespace monitor
