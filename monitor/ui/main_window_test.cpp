// The main window without a store: hiding to the notification area, and what
// happens on a desktop that has none.
#include "monitor/ui/main_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QSystemTrayIcon>
#include <QTest>

#include "monitor/ui/options_window.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// A window over a site at a closed port, with its settings file in place.
struct QuietWindow {
    QuietWindow() {
        MonitorSettings s;
        s.Sitename = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
        s.ShowActUsers = s.ShowCart = s.ShowOrders = s.ShowStat = false;
        SaveSettings(dir / "OrvalisMonitor.ini", s);
        window = std::make_unique<TfrmMain>(MainWindowPaths{dir.path(), dir / "OrvalisMonitor.ini"}, &dialogs);
        window->SetOptionsRunner([](TfrmOptions&) { return int(QDialog::Rejected); });
    }
    testsupport::TempDir dir;
    common::testing::RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> window;
};

// "Свернуть в трей" and the close box: into the notification area where the
// desktop has one, minimised (within reach on the task bar) where it has none;
// either way the window comes back.
TEST(MainWindowTray, HidingNeedsANotificationArea) {
    struct Case {
        const char* what;
        bool tray;
        bool byClose;
    };
    for (const Case c : {Case{"menu, tray", true, false}, Case{"close box, tray", true, true},
                         Case{"menu, no tray", false, false}, Case{"close box, no tray", false, true}}) {
        QuietWindow w;
        TfrmMain& window = *w.window;
        window.SetTrayProbe([&c] { return c.tray; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.what;
        if (c.byClose)
            EXPECT_FALSE(window.close()) << c.what;  // the close is refused
        else
            window.C1Click();
        QTest::qWait(0);
        EXPECT_TRUE(window.HiddenToTray()) << c.what;
        if (c.tray) {
            EXPECT_FALSE(window.isVisible()) << c.what;
            EXPECT_TRUE(window.Tray()->isVisible()) << c.what;
        } else {
            EXPECT_TRUE(window.isVisible()) << c.what;
            EXPECT_TRUE(window.isMinimized()) << c.what;
        }
        window.do_show();
        EXPECT_TRUE(window.isVisible()) << c.what;
        EXPECT_FALSE(window.isMinimized()) << c.what;
        EXPECT_FALSE(window.HiddenToTray()) << c.what;
    }
}

// Minimised by the user: into the notification area where there is one; else
// it stays minimised, counts as away until it is brought back.
TEST(MainWindowTray, MinimisingFollowsTheDesktop) {
    for (const bool tray : {true, false}) {
        QuietWindow w;
        TfrmMain& window = *w.window;
        window.SetTrayProbe([tray] { return tray; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.HiddenToTray(); }, 10000)) << tray;
        EXPECT_EQ(window.isVisible(), !tray) << tray;
        if (!tray) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            EXPECT_FALSE(window.HiddenToTray());
        }
    }
}

}  // namespace
}  // namespace monitor
