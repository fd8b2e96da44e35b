// The main window against the suite's PHP store: first start, the site clock,
// the visits chart and the status bar.
#include "monitor/ui/main_window.h"

#include "ui_main_window.h"
#include "ui_cart_window.h"
#include "ui_options_window.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "monitor/ui/cart_window.h"
#include "monitor/ui/options_window.h"
#include "monitor/ui/sound_player.h"
#include "platform/files/profile_ini.h"
#include "tests/peers/peers.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// Plays nothing and keeps the file names in the order they were asked for. A test hands the object
// to the window and holds on to a raw pointer, which is good only while the window keeps that
// player.
struct RecordingSound : SoundPlayer {
    void Play(const std::string& file) override { files.push_back(file); }
    std::vector<std::string> files;
};

// Gives each test a scratch database behind the PHP store and a temporary folder for the settings
// file. The windows are locals of the test bodies, so they are gone before these members are
// destroyed.
class MainWindowStoreTest : public ::testing::Test {
protected:
    // Seeds three visits: 100, 200 and 1000 seconds old. The chart test expects a value of 2, so
    // the oldest visit must fall outside what is counted.
    MainWindowStoreTest() : db_(true, "mon") {
        peers::Execute("INSERT INTO orvalis_products (name) VALUES ('Чай')", db_.name());
        peers::Execute("INSERT INTO orvalis_stat (timestamp, ip) VALUES (UNIX_TIMESTAMP() - 100, 'a'),"
                       " (UNIX_TIMESTAMP() - 200, 'b'), (UNIX_TIMESTAMP() - 1000, 'old')",
                       db_.name());
    }

    // The database name is part of the address, so a test's window sees only that test's rows. The
    // last segment selects how the site behaves: "none" answers normally, and the grid test swaps
    // in "e500" to make it fail.
    std::string Site() const { return peers::Get().phpUrl + "t/" + db_.name() + "/none"; }
    // Where the site's side leaves its request records for this database. The folder's absence
    // shows that nothing was asked yet, and a missing "2.body" shows that no second request
    // followed the first.
    std::filesystem::path Records() const {
        return peers::Get().webRoot.parent_path() / "monitor-records" / db_.name();
    }
    MainWindowPaths Paths() const { return {dir_.path(), dir_ / "OrvalisMonitor.ini"}; }

    // Call this before the window is built. With the file in place the window polls as soon as it
    // is shown; without it, the first start asks for the options, as the first test shows.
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

// No settings file is written here, so showing the window has to run the options first and poll
// afterwards.
TEST_F(MainWindowStoreTest, FirstStartAsksForOptionsThenPollsAndChartsTheVisits) {
    TfrmMain window(Paths());
    int runs = 0;
    window.SetOptionsRunner([&](TfrmOptions& options) {
        ++runs;
        // Nothing was asked of the site before the options were given.
        EXPECT_FALSE(std::filesystem::exists(Records()));
        // The "/" is added on purpose: the stored address is compared with Site(), which has none.
        options.form()->nSitename->setText(QString::fromStdString(Site() + "/"));
        options.form()->nLogin->setText("demo");
        options.form()->nPassword->setText("demo");
        return int(QDialog::Accepted);
    });
    window.show();
    // The wait runs the event loop, so the network answers can arrive; one finished poll adds one
    // point to the series.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Series()->count() == 1; }, 30000));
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
    // The second point comes from the show itself, not from the timer's interval, and the run
    // count staying at 1 shows that the stored settings were used.
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Series()->count() == 2; }, 30000));
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowStoreTest, WrongPasswordShowsTheSitesAnswerInRedAndPollsNothingElse) {
    WriteSettings("не тот");
    TfrmMain window(Paths());
    // The spy has to be attached before show(), or a quick first poll could pass unseen.
    QSignalSpy shown(&window, &TfrmMain::PollShown);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 1; }, 30000));
    EXPECT_FALSE(window.Status().connected);
    EXPECT_EQ(window.StatusPanel(0)->text(), "  Нет соединения");
    EXPECT_EQ(window.StatusPanel(1)->text(), "  Login error!");
    EXPECT_EQ(window.StatusPanel(0)->palette().color(QPalette::WindowText), QColor(Qt::red));
    // A refused login leaves the site clock unmeasured, so no later request is made and the chart
    // gets no point.
    EXPECT_FALSE(window.Clock().Measured());
    EXPECT_EQ(window.Series()->count(), 0);
    EXPECT_FALSE(std::filesystem::exists(Records() / "2.body"));  // only the clock was asked
}

TEST_F(MainWindowStoreTest, CloseBoxKeepsTheProgramRunning) {
    WriteSettings("demo");
    TfrmMain window(Paths());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Series()->count() == 1; }, 30000));
    QCloseEvent close;
    // A QCloseEvent starts out accepted, so finding it not accepted proves that the window refused
    // it. sendEvent delivers at once, so the checks need no waiting.
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window.HiddenToTray());
    window.do_show();
    EXPECT_FALSE(window.HiddenToTray());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowStoreTest, VisitorsAndCartsFillTheirGridsAndEmptyWhenTheSiteFails) {
    peers::Execute("INSERT INTO orvalis_stat (timestamp, ip, referer) VALUES (UNIX_TIMESTAMP() - 5, '10.1.1.1',"
                   " 'see https://shop.example/page?x=1'), (UNIX_TIMESTAMP() - 4, '10.1.1.2', 'javascript:x')",
                   db_.name());
    // The cart line names product 7, which does not exist yet; it is inserted further down, just
    // before the line is clicked.
    peers::Execute("INSERT INTO orvalis_panorel (date, ip, user, id, name, price, num, ed_izm) VALUES"
                   " (UNIX_TIMESTAMP() - 10, '10.1.1.1', 'Иван', 7, '<b>Чай</b>', '10', '2', 'шт')",
                   db_.name());
    MonitorSettings s;
    s.Sitename = Site();
    s.Password = "demo";
    s.FileCart = "/sounds/корзина.wav";
    SaveSettings(Paths().settingsFile, s);
    common::testing::RecordingDialogs dialogs;
    TfrmMain window(Paths(), &dialogs);
    auto sound = std::make_unique<RecordingSound>();
    RecordingSound* played = sound.get();
    window.SetSoundPlayer(std::move(sound));
    const std::vector<QUrl>& opened = dialogs.pages;
    window.show();
    QTableWidget* stat = window.form()->grStat;
    QTableWidget* cart = window.form()->grCart;
    // Both grids are waited for together, since they are filled from separate parts of the site's
    // data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stat->rowCount() == 2 && cart->rowCount() == 1; }, 30000));
    EXPECT_EQ(stat->horizontalHeaderItem(1)->text(), "Url");
    EXPECT_EQ(stat->item(0, 0)->text(), "10.1.1.2");
    EXPECT_EQ(cart->columnCount(), 8);
    EXPECT_EQ(cart->horizontalHeaderItem(0)->text(), "ID товара");
    EXPECT_EQ(cart->item(0, 1)->text(), "<b>Чай</b>");  // as the site wrote it, not as markup
    EXPECT_EQ(cart->item(0, 5)->text(), "Иван");
    // A fatal check, because the next line indexes the list.
    ASSERT_FALSE(played->files.empty());
    EXPECT_EQ(played->files[0], "/sounds/корзина.wav");

    // Only a real web address is opened, and only that part of the cell.
    Q_EMIT stat->cellClicked(0, 1);
    EXPECT_TRUE(opened.empty());
    const int row = 1;  // newest first: 10.1.1.2, then 10.1.1.1
    Q_EMIT stat->cellClicked(row, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://shop.example/page?x=1");

    // A cart line opens the product card of its id.
    peers::Execute("INSERT INTO orvalis_products (id, name) VALUES (7, 'Чай зелёный')", db_.name());
    std::vector<QString> cards;
    // Stands in for running the dialog modally: it notes the product name on the card and returns
    // at once, so the test never blocks on a window.
    window.SetModalRunner([&cards](QDialog& dialog) {
        if (auto* card = dynamic_cast<TfrmCart*>(&dialog)) cards.push_back(card->form()->cName->text());
        return int(QDialog::Accepted);
    });
    Q_EMIT cart->cellClicked(0, 3);
    // The card needs answers from the site, so the click returns early; Waiting() turns false when
    // the whole exchange is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Waiting(); }, 60000));
    EXPECT_EQ(cards, std::vector<QString>{"Чай зелёный"});

    // The site stops answering: both grids are emptied to their captions.
    window.SetOptionsRunner([this](TfrmOptions& options) {
        // Only the last path segment changes, so the same database now sits behind a failing site.
        options.form()->nSitename->setText(QString::fromStdString(peers::Get().phpUrl + "t/" + db_.name() + "/e500"));
        return int(QDialog::Accepted);
    });
    QSignalSpy shown(&window, &TfrmMain::PollShown);
    window.N1Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Status().connected; }, 30000));
    EXPECT_EQ(stat->rowCount(), 0);
    EXPECT_EQ(cart->rowCount(), 0);
    // The rows go but the eight columns stay, so the captions remain readable over an empty grid.
    EXPECT_EQ(cart->columnCount(), 8);
}

TEST_F(MainWindowStoreTest, HiddenViewsAndCancelledOptions) {
    WriteSettings("demo");
    TfrmMain window(Paths());
    // Changes a box and then cancels, so a window that read the form regardless of the result
    // would be caught.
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
    // The main window is never shown in this test, so plain isVisible() would be false for every
    // child. isVisibleTo() tells whether the child would appear if the window did.
    EXPECT_FALSE(window.form()->ChartStat->isVisibleTo(&window));
    EXPECT_FALSE(window.form()->Panel2->isVisibleTo(&window));
    EXPECT_TRUE(window.form()->Panel1->isVisibleTo(&window));
    // Read back from the file, to prove that accepting saved the change and did not only alter the
    // settings in memory.
    EXPECT_FALSE(LoadSettings(Paths().settingsFile).ShowStat);
}

}  // namespace
}  // namespace monitor
