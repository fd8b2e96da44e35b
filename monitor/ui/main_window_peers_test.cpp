// The main window against the suite's PHP store: first start, the site clock,
// the visits chart and the status bar.
#include "monitor/ui/main_window.h"

#include "ui_main_window.h"
#include "ui_options_window.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>

#include "monitor/ui/options_window.h"
#include "platform/profile_ini.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

class MainWindowStoreTest : public ::testing::Test {
protected:
    MainWindowStoreTest() : db_(true, "mon") {
        peers::Execute("INSERT INTO orvalis_products (name) VALUES ('Чай')", db_.name());
        peers::Execute("INSERT INTO orvalis_stat (timestamp, ip) VALUES (UNIX_TIMESTAMP() - 100, 'a'),"
                       " (UNIX_TIMESTAMP() - 200, 'b'), (UNIX_TIMESTAMP() - 1000, 'old')",
                       db_.name());
    }

    std::string Site() const { return peers::Get().phpUrl + "t/" + db_.name() + "/none"; }
    std::filesystem::path Records() const {
        return peers::Get().webRoot.parent_path() / "monitor-records" / db_.name();
    }
    MainWindowPaths Paths() const { return {dir_.path(), dir_ / "OrvalisMonitor.ini"}; }

    void WriteSettings(const std::string& password) {
        MonitorSettings s;
        s.Sitename = Site();
        s.Password = password;
        auto file = Paths().settingsFile;
        SaveSettings(file, s);
    }

    peers::ScratchDatabase db_;
    testsupport::TempDir dir_;
};

TEST_F(MainWindowStoreTest, FirstStartAsksForOptionsThenPollsAndChartsTheVisits) {
    TfrmMain window(Paths());
    int runs = 0;
    window.SetOptionsRunner([&](TfrmOptions& options) {
        ++runs;
        // Nothing was asked of the site before the options were given.
        EXPECT_FALSE(std::filesystem::exists(Records()));
        options.form()->nSitename->setText(QString::fromStdString(Site() + "/"));
        options.form()->nLogin->setText("demo");
        options.form()->nPassword->setText("demo");
        return int(QDialog::Accepted);
    });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.Series()->count() == 1, 30000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window.Series()->at(0).y(), 2);
    EXPECT_TRUE(window.Status().connected);
    EXPECT_EQ(window.StatusPanel(0)->text(), "  Cоединение установлено");
    EXPECT_TRUE(window.StatusPanel(1)->text().startsWith("  Обновлено "));
    EXPECT_TRUE(window.Clock().Measured());
    // The address was stored without its trailing "/"; the password scrambled.
    const platform::ProfileIni ini(Paths().settingsFile);
    EXPECT_EQ(ini.ReadString("Common", "Sitename"), Site());
    EXPECT_NE(ini.ReadString("Common", "Password"), "demo");
    // The chart's window spans the hour from its first point.
    EXPECT_EQ(window.ChartRange().max - window.ChartRange().min, 3600);

    // Showing the window again polls at once, without the options.
    window.hide();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.Series()->count() == 2, 30000);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowStoreTest, WrongPasswordShowsTheSitesAnswerInRedAndPollsNothingElse) {
    WriteSettings("не тот");
    TfrmMain window(Paths());
    QSignalSpy shown(&window, &TfrmMain::PollShown);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, 30000);
    EXPECT_FALSE(window.Status().connected);
    EXPECT_EQ(window.StatusPanel(0)->text(), "  Нет соединения");
    EXPECT_EQ(window.StatusPanel(1)->text(), "  Login error!");
    EXPECT_EQ(window.StatusPanel(0)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(window.Clock().Measured());
    EXPECT_EQ(window.Series()->count(), 0);
    EXPECT_FALSE(std::filesystem::exists(Records() / "2.body"));  // only the clock was asked
}

TEST_F(MainWindowStoreTest, CloseBoxKeepsTheProgramRunning) {
    WriteSettings("demo");
    TfrmMain window(Paths());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.Series()->count() == 1, 30000);
    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window.HiddenToTray());
    window.do_show();
    EXPECT_FALSE(window.HiddenToTray());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowStoreTest, HiddenViewsAndCancelledOptions) {
    WriteSettings("demo");
    TfrmMain window(Paths());
    window.SetOptionsRunner([](TfrmOptions& options) {
        options.form()->nShowStat->setChecked(false);
        return int(QDialog::Rejected);
    });
    window.N1Click();
    EXPECT_TRUE(window.Settings().ShowStat);  // cancelled: nothing taken
    window.SetOptionsRunner([](TfrmOptions& options) {
        options.form()->nShowStat->setChecked(false);
        options.form()->nShowCart->setChecked(false);
        return int(QDialog::Accepted);
    });
    window.N1Click();
    EXPECT_FALSE(window.Settings().ShowStat);
    EXPECT_FALSE(window.form()->ChartStat->isVisibleTo(&window));
    EXPECT_FALSE(window.form()->Panel2->isVisibleTo(&window));
    EXPECT_TRUE(window.form()->Panel1->isVisibleTo(&window));
    EXPECT_FALSE(LoadSettings(Paths().settingsFile).ShowStat);
}

}  // namespace
}  // namespace monitor
