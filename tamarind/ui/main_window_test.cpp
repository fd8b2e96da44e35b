#include "tamarind/ui/main_window.h"

#include "tamarind/core/migration_road.h"
#include "tamarind/ui/busy_panel.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <stop_token>
#include <thread>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using common::testing::RecordingDialogs;

const fs::path kLibParent = fs::path(TAMARIND_LIB_DIR).parent_path();

struct Box {
    QString caption, text;
    common::Dialogs::Box icon;
    bool busyLayout;  // what the window showed while the box was up
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        dialogs_.onShown = [this](const RecordingDialogs::Entry& e) {
            if (e.kind == RecordingDialogs::Kind::Choose) chooserCalls_.push_back(e.caption + "|" + e.text);
            if (e.kind != RecordingDialogs::Kind::Message) return;
            auto& c = window_.Controls();
            boxes_.push_back({e.caption, e.text, e.box,
                              c.Panel1->isVisibleTo(&window_) && !c.BitBtn1->isVisibleTo(&window_) &&
                                  c.Label1->text() == "Обработка файлов..."});
            if (onBox_) onBox_();
        };
        window_.show();
    }

    auto& C() { return window_.Controls(); }

    // "Выполнить", and the road's end (a hang guard, no timing).
    void Execute() {
        QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.RoadRunning(); }, 120000));
    }

    RecordingDialogs dialogs_;
    TFormMain window_{kLibParent, &dialogs_};
    std::vector<Box> boxes_;
    std::function<void()> onBox_;
    QStringList chooserCalls_;
};

TEST_F(MainWindowTest, OpensInTheInputLayout) {
    EXPECT_EQ(window_.windowTitle(), " Изменение шаблонов Orvalis.Lumen");
    EXPECT_FALSE(C().Panel1->isVisible());
    EXPECT_TRUE(C().BitBtn1->isVisible());
    EXPECT_EQ(C().Label1->text(), "Каталог с шаблонами Lumen:");
    ASSERT_EQ(C().ComboBox1->count(), 2);
    EXPECT_EQ(C().ComboBox1->itemText(0), "Fennel");
    EXPECT_EQ(C().ComboBox1->currentText(), "Cobalt");
    EXPECT_FALSE(C().ComboBox1->isEditable());
    EXPECT_GE(window_.minimumWidth(), 470);
    EXPECT_EQ(C().Label6->text(), "  Tamarind  ");
}

TEST_F(MainWindowTest, FolderButtonsFillTheFields) {
    TempDir dir;
    C().TmpFolder->setText(QString::fromStdString(dir.path().string()));
    dialogs_.chosen = {"/chosen/templates"};
    QTest::mouseClick(C().Button1, Qt::LeftButton);
    EXPECT_EQ(C().TmpFolder->text(), "/chosen/templates");
    ASSERT_TRUE(dialogs_.chosen.empty());  // cancelled: the field stays
    QTest::mouseClick(C().Button2, Qt::LeftButton);
    EXPECT_EQ(C().TmpFolderOut->text(), "");
    ASSERT_EQ(chooserCalls_.size(), 2);
    EXPECT_EQ(chooserCalls_[0], "Каталог с шаблонами|" + QString::fromStdString(dir.path().string()));
    EXPECT_EQ(chooserCalls_[1], "Каталог обновленных шаблонов|");
}

TEST_F(MainWindowTest, FailedChecksShowOneBox) {
    Execute();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Ошибка");
    EXPECT_EQ(boxes_[0].icon, common::Dialogs::Box::Critical);
    EXPECT_EQ(boxes_[0].text, "Каталог c шаблонами не существует!\nНе указан каталог записи обновленных шаблонов!");
    EXPECT_FALSE(boxes_[0].busyLayout);
}

TEST_F(MainWindowTest, RunsTheRoadInTheBusyLayoutAndWaitsBeforeClosing) {
    TempDir out;
    C().TmpFolder->setText(TAMARIND_TESTDATA "/lumen/shop");
    C().TmpFolderOut->setText(QString::fromStdString(out.path().string()));
    C().ComboBox1->setCurrentText("Fennel");
    // A close asked for while the road works waits for its end.
    onBox_ = [this] { window_.close(); };
    Execute();
    ASSERT_EQ(boxes_.size(), 1u) << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].caption, "Информация");
    EXPECT_TRUE(boxes_[0].busyLayout);
    EXPECT_EQ(boxes_[0].text, "Обновление закончено!\nШаблоны записаны в каталог " +
                                  QString::fromStdString((out / "shop_Fennel").string()) + "/");
    EXPECT_TRUE(fs::exists(out / "shop_Fennel" / "js" / "fennel.js"));
    EXPECT_FALSE(window_.Busy());
    EXPECT_TRUE(C().BitBtn1->isVisibleTo(&window_));
    EXPECT_FALSE(C().Panel1->isVisibleTo(&window_));
    EXPECT_FALSE(window_.isVisible());
}

// An existing output folder is overwritten only on a Yes that was not the
// default answer; No ends the road and leaves the folder as it was.
TEST_F(MainWindowTest, ExistingOutputIsKeptUnlessTheUserSaysYes) {
    TempDir out;
    fs::create_directory(out / "shop_Cobalt");
    testsupport::WriteFile(out / "shop_Cobalt" / "mine.txt", "keep");
    C().TmpFolder->setText(TAMARIND_TESTDATA "/lumen/shop");
    C().TmpFolderOut->setText(QString::fromStdString(out.path().string()));
    dialogs_.yes = false;
    Execute();
    const auto questions = dialogs_.Of(RecordingDialogs::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Orvalis");
    EXPECT_EQ(questions[0].text, "Каталог для обновленных шаблонов существует?\nПерезаписать?");
    EXPECT_EQ(questions[0].defaultAnswer, common::Dialogs::Answer::No);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Stop");
    EXPECT_EQ(boxes_[0].text, "Выполнение прервано!");
    EXPECT_EQ(boxes_[0].icon, common::Dialogs::Box::Critical);
    EXPECT_EQ(testsupport::ReadFile(out / "shop_Cobalt" / "mine.txt"), "keep");
}

// ---- A large conversion -------------------------------------------------------------

constexpr int kHangGuardMs = 120000;

// Every file and folder of a tree by its relative path, with its bytes.
std::map<std::string, std::string> TreeFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        files[it->path().lexically_relative(root).string()] =
            it->is_directory() ? std::string("<folder>") : testsupport::ReadFile(it->path());
    return files;
}

// The sample Lumen template with a few thousand small files added.
fs::path LargeTemplate(const fs::path& dir) {
    const fs::path shop = dir / "large shop";
    fs::copy(TAMARIND_TESTDATA "/lumen/shop", shop, fs::copy_options::recursive);
    for (int folder = 0; folder < 30; ++folder) {
        const fs::path set = shop / "images" / ("set" + std::to_string(folder));
        fs::create_directories(set);
        for (int file = 0; file < 100; ++file)
            testsupport::WriteFile(set / ("p" + std::to_string(file) + ".txt"),
                                   "picture " + std::to_string(folder * 100 + file) + "\r\n");
    }
    return shop;
}

// The road run as it was before it had a window: on this thread, saying nothing.
class QuietRoad : public RoadUi {
public:
    void ShowMessage(std::string_view, std::string_view, BoxIcon) override {}
    bool AskYesNo(std::string_view, std::string_view) override { return false; }
    void SetBusy(bool) override {}
    void StartBusyBar() override {}
    void StopBusyBar() override {}
    bool StopRequested() override { return false; }
};

// Holds the road's thread until the window thread says go (a hang guard, no timing).
void HoldUntil(const std::atomic<bool>& go) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!go && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HoldUntilStopped(const std::stop_token& stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long BarFrames(BusyPanel& panel) {
    std::lock_guard lock(panel.Frame()->mutex);
    return panel.Frame()->frames;
}

// While a few thousand files are converted the window thread keeps running its
// events: a timer fires, the busy bar moves, a second "Выполнить" is ignored.
// The result is the same tree as the road gives on its own.
TEST_F(MainWindowTest, LargeConversionKeepsTheWindowResponsive) {
    TempDir dir;
    const fs::path shop = LargeTemplate(dir.path());
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "reference");
    QuietRoad quiet;
    RunConversionRoad(RoadInput{shop.string(), (dir / "reference").string(), "Fennel", kLibParent}, quiet);

    C().TmpFolder->setText(QString::fromStdString(shop.string()));
    C().TmpFolderOut->setText(QString::fromStdString((dir / "out").string()));
    C().ComboBox1->setCurrentText("Fennel");
    // The road waits at its 1500th file (the copy) and again at the first
    // file while the busy bar runs (the overlay) until the window thread has
    // seen what it should.
    std::atomic<int> files{0};
    std::atomic<bool> inCopy{false}, copySeen{false}, inOverlay{false}, overlaySeen{false};
    BusyPanel& panel = *C().Panel1;
    window_.SetFileHook([&](const std::stop_token&) {
        if (++files == 1500) {
            inCopy = true;
            HoldUntil(copySeen);
        }
        // The overlay's files come while the bar runs; the bar's thread may
        // not have drawn yet (a busy machine), so its frames are no sign.
        if (!inOverlay && window_.BusyBarRunning()) {
            inOverlay = true;
            HoldUntil(overlaySeen);
        }
    });
    int ticks = 0, busyTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (window_.RoadRunning() && window_.Busy()) ++busyTicks;
        if (window_.RoadRunning()) window_.BitBtn1Click();  // ignored
    });
    timer.start(1);

    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inCopy.load(); }, kHangGuardMs));
    const int before = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 3; }, kHangGuardMs));
    EXPECT_TRUE(window_.Busy());
    EXPECT_EQ(C().Label1->text(), "Обработка файлов...");
    copySeen = true;

    ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay.load(); }, kHangGuardMs));
    const long frames = BarFrames(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return BarFrames(panel) >= frames + 3; }, kHangGuardMs));  // the bar moves
    overlaySeen = true;

    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.RoadRunning(); }, kHangGuardMs));
    timer.stop();
    EXPECT_GT(busyTicks, 0);
    EXPECT_GT(files.load(), 3000);
    ASSERT_EQ(boxes_.size(), 1u) << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].caption, "Информация");
    EXPECT_TRUE(boxes_[0].busyLayout);
    EXPECT_TRUE(dialogs_.Of(RecordingDialogs::Kind::Question).empty());  // one road only
    EXPECT_FALSE(window_.Busy());
    EXPECT_TRUE(C().BitBtn1->isVisibleTo(&window_));
    EXPECT_EQ(TreeFiles(dir / "out" / "large shop_Fennel"), TreeFiles(dir / "reference" / "large shop_Fennel"));
}

// Closing the window during a conversion asks it to stop at the next file and
// waits for it: no box, the window closes once the road has ended, and the
// half-made output is taken away.
TEST_F(MainWindowTest, ClosingDuringAConversionStopsItAndWaits) {
    TempDir dir;
    const fs::path shop = LargeTemplate(dir.path());
    fs::create_directories(dir / "out");
    C().TmpFolder->setText(QString::fromStdString(shop.string()));
    C().TmpFolderOut->setText(QString::fromStdString((dir / "out").string()));
    std::atomic<int> files{0};
    std::atomic<bool> atFile{false}, closed{false};
    window_.SetFileHook([&](const std::stop_token&) {
        if (++files == 1000) {
            atFile = true;
            HoldUntil(closed);
        }
    });
    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atFile.load(); }, kHangGuardMs));
    EXPECT_FALSE(window_.close());  // the close waits for the road
    EXPECT_TRUE(window_.isVisible());
    // and shows that it waits
    EXPECT_EQ(window_.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(C().Label1->text(), QStringLiteral("Остановка обработки..."));
    closed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.RoadRunning(); }, kHangGuardMs));
    EXPECT_EQ(files.load(), 1000);  // stopped before the file it was about to copy
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text.toStdString();
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(fs::exists(dir / "out" / "large shop_Cobalt"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// After "Да" the earlier output is removed as the road's first step: the
// window is in its busy layout and the bar moves meanwhile; closing the window
// then stops the removal before its next entry and the window closes, the
// earlier entries not yet reached left as they were, nothing new written and
// no box shown.
TEST_F(MainWindowTest, OverwriteShowsItsWorkAndClosingStopsIt) {
    TempDir dir;
    const fs::path earlier = dir / "out" / "shop_Cobalt";
    for (int folder = 0; folder < 3; ++folder) {
        fs::create_directories(earlier / ("f" + std::to_string(folder)));
        for (int file = 0; file < 100; ++file)
            testsupport::WriteFile(earlier / ("f" + std::to_string(folder)) / ("earlier" + std::to_string(file)), "old");
    }
    C().TmpFolder->setText(TAMARIND_TESTDATA "/lumen/shop");
    C().TmpFolderOut->setText(QString::fromStdString((dir / "out").string()));
    std::atomic<int> entries{0};
    std::atomic<bool> held{false}, closed{false};
    struct Release {  // a failed check does not leave the road held
        std::atomic<bool>& go;
        ~Release() { go = true; }
    } release{closed};
    window_.SetFileHook([&](const std::stop_token&) {
        if (++entries == 5) {  // f0 and three of its files are gone
            held = true;
            HoldUntil(closed);
        }
    });
    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, kHangGuardMs));
    EXPECT_EQ(dialogs_.Of(RecordingDialogs::Kind::Question).size(), 1u);
    EXPECT_TRUE(window_.Busy());
    EXPECT_TRUE(C().Panel1->isVisibleTo(&window_));
    EXPECT_FALSE(C().BitBtn1->isVisibleTo(&window_));
    ASSERT_TRUE(window_.BusyBarRunning());
    const long frames = BarFrames(*C().Panel1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarFrames(*C().Panel1) > frames; }, kHangGuardMs));

    EXPECT_FALSE(window_.close());  // the close waits for the road
    closed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.RoadRunning(); }, kHangGuardMs));
    EXPECT_EQ(entries.load(), 5);  // stopped before the entry it was about to remove
    EXPECT_FALSE(window_.isVisible());
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text.toStdString();
    const auto left = TreeFiles(earlier);
    EXPECT_EQ(left.size(), 3u + 297u);
    for (const auto& [path, bytes] : left) EXPECT_TRUE(bytes == "old" || bytes == "<folder>") << path;
    EXPECT_FALSE(left.contains("f0/earlier0"));
    EXPECT_TRUE(left.contains("f0/earlier3"));
}

// The window going while a conversion runs (the program ending) stops the
// road and waits for it before it is gone.
TEST(MainWindowGone, DuringAConversion) {
    TempDir dir;
    const fs::path shop = LargeTemplate(dir.path());
    fs::create_directories(dir / "out");
    RecordingDialogs dialogs;
    auto window = std::make_unique<TFormMain>(kLibParent, &dialogs);
    window->show();
    window->Controls().TmpFolder->setText(QString::fromStdString(shop.string()));
    window->Controls().TmpFolderOut->setText(QString::fromStdString((dir / "out").string()));
    std::atomic<int> files{0};
    std::atomic<bool> atFile{false};
    window->SetFileHook([&](const std::stop_token& stop) {
        if (++files == 100) {
            atFile = true;
            HoldUntilStopped(stop);  // the window going asks the road to stop
        }
    });
    window->BitBtn1Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atFile.load(); }, kHangGuardMs));
    window.reset();
    EXPECT_EQ(files.load(), 100);
    EXPECT_TRUE(dialogs.entries.empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace tamarind
