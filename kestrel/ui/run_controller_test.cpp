#include "kestrel/ui/run_controller.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QTableView>
#include <QTest>
#include <QLineEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/concurrency/waits.h"
#include "tests/support/recording_dialogs.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/yml/yml_catalogue.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/preview_window.h"
#include "platform/text/cp1251.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/kestrel/run_waiting.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using common::testing::RecordingDialogs;
using Box = common::Dialogs::Box;
using Kind = RecordingDialogs::Kind;
using testing::WaitForRunEnd;

// Holds the run's thread at one point until the test opens it or the run is
// asked to stop (Watch: the run's stop token), so that a test acts while the
// run is surely working.
class Gate {
public:
    ~Gate() { callback_.reset(); }
    void Watch(std::stop_token stop) { callback_.emplace(std::move(stop), [this] { Open(); }); }
    void Open() { open_.Set(); }
    // The run's thread: waits here.
    void Pass() {
        entered_.Set();
        open_.Wait();
    }
    bool Entered() { return entered_.IsSet(); }

private:
    platform::Event open_;
    platform::Event entered_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// A picture step that holds the run at one article's row (or before the
// first row) at its gate.
class GatePictures : public testing::NoPictures {
public:
    explicit GatePictures(Gate& gate, std::string article = {}) : gate_(gate), article_(std::move(article)) {}
    void BeginRun(const PreparedRun&) override {
        if (article_.empty()) gate_.Pass();
    }
    std::vector<std::string> Process(const std::string& article, const fs::path&, const fs::path&, int&) override {
        if (!article_.empty() && article == article_) gate_.Pass();
        return {};
    }

private:
    Gate& gate_;
    std::string article_;
};

// Starts the run of the window's parts with some steps replaced, and lets the
// gate open when the run is asked to stop.
void RunHeld(const RunWindowParts& parts, Gate& gate, const StepChoice& choose) {
    RunInteractive(parts, choose);
    ASSERT_NE(InteractiveRunControl(), nullptr);
    gate.Watch(InteractiveRunControl()->StopToken());
}

// A window over a settings file whose variant reads a CSV price list into a
// local folder, without a preview. Boxes and the file manager are recorded.
class RunWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(out_);
        recorder_.onShown = [this](const RecordingDialogs::Entry& e) {
            if (e.kind == Kind::Open) {
                opened_.push_back(e.text);
                return;
            }
            dialogs_.push_back(e);
            if (onDialog_) onDialog_();
        };
    }

    void MakeWindow(int rows, const std::string& outFolder, const std::string& pictureFolder = "") {
        std::string csv;
        for (int i = 1; i <= rows; ++i)
            csv += "A" + std::to_string(i) + ";Товар " + std::to_string(i) + ";" + std::to_string(i % 7) + ",50\r\n";
        WriteFile(dir_ / "price.csv", platform::ToCp1251(csv));
        const std::string ini = "[Common_Osnovnoy]\r\nVariant=Основной\r\nInputFile=" + (dir_ / "price.csv").string() +
                                "\r\nOutFolder=" + outFolder + "\r\nImportOrder=1\r\nReadBefore=0\r\nNomLastStr=" +
                                std::to_string(rows) + "\r\nCorrespondence11=1\r\nCorrespondence12=2\r\n"
                                "Correspondence16=3\r\nPictureFolder=" + pictureFolder + "\r\n";
        WriteFile(dir_ / "OrvalisSQLFiles.ini", platform::ToCp1251(ini));
        window_ = std::make_unique<TFormMain>(dir_.path(), dir_ / "OrvalisSQLFiles.ini", &recorder_);
        window_->show();
    }

    QWidget* W(const char* name) { return window_->findChild<QWidget*>(QString::fromLatin1(name)); }

    TempDir dir_;
    fs::path out_ = dir_ / "out";
    RecordingDialogs recorder_;
    std::unique_ptr<TFormMain> window_;
    // The boxes and questions, and the folders opened.
    std::vector<RecordingDialogs::Entry> dialogs_;
    std::vector<QString> opened_;
    std::function<void()> onDialog_;
};

TEST_F(RunWindowTest, ExecButtonWritesTheFilesWithCommandsDisabledMeanwhile) {
    MakeWindow(3, out_.string());
    bool disabledDuringRun = false;
    bool barShown = false;
    onDialog_ = [&] {
        disabledDuringRun = !W("BtnExec")->isEnabled() && !W("cbVerSetting")->isEnabled() &&
                            !W("btnAddSet")->isEnabled() && !W("btnEditSet")->isEnabled();
        barShown = W("PBar")->isVisible();
    };
    static_cast<QPushButton*>(W("BtnExec"))->click();
    WaitForRunEnd();
    EXPECT_FALSE(InteractiveRunWorking());
    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0].kind, Kind::Question);
    EXPECT_EQ(dialogs_[0].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(dialogs_[0].text, QStringLiteral("Формирование sql-файлов завершено.\nОткрыть каталог с файлами?"));
    EXPECT_EQ(dialogs_[1].kind, Kind::Message);
    EXPECT_EQ(dialogs_[1].box, Box::Information);
    EXPECT_EQ(dialogs_[1].caption, QStringLiteral("Orvalis"));
    EXPECT_EQ(dialogs_[1].text, QStringLiteral("Импорт данных завершен!"));
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(W("PBar")->isVisible());
    EXPECT_TRUE(W("BtnExec")->isEnabled());
    // The variant commands get back the state they had.
    EXPECT_TRUE(W("cbVerSetting")->isEnabled());
    EXPECT_TRUE(W("btnAddSet")->isEnabled());
    EXPECT_FALSE(W("btnDelSet")->isEnabled());  // the only variant stays undeletable
    EXPECT_EQ(opened_, std::vector<QString>{QString::fromStdString(out_.string())});
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_NE(file.find("uid=\"A3\",\r\nname=\"Товар 3\",\r\n"), std::string::npos) << file;
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("PBar"));
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
}

TEST_F(RunWindowTest, AYmlCatalogueIsReadAfterThePermissionQuestion) {
    MakeWindow(1, out_.string());
    WriteFile(dir_ / "catalog.xml",
              platform::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<!DOCTYPE yml_catalog SYSTEM \"shops.dtd\">\n<yml_catalog><shop>"
                                 "<categories><category id=\"4\">Посуда</category></categories><offers>"
                                 "<offer id=\"Y7\"><name>Чайник, белый</name><price>990</price>"
                                 "<categoryId>4</categoryId></offer></offers></shop></yml_catalog>"));
    window_->findChild<QLineEdit*>(QStringLiteral("IFile"))->setText(QString::fromStdString((dir_ / "catalog.xml").string()));
    static_cast<QCheckBox*>(W("cbCreateCatelog"))->setChecked(true);
    static_cast<QPushButton*>(W("BtnExec"))->click();
    WaitForRunEnd();
    ASSERT_EQ(dialogs_.size(), 3u);
    EXPECT_EQ(dialogs_[0].kind, Kind::Question);
    EXPECT_EQ(dialogs_[0].caption, QStringLiteral("Kestrel"));
    EXPECT_EQ(dialogs_[0].text, QStringLiteral("Использование контента Яндекс.Маркет требует разрешения владельца "
                                               "сайта.\nВы получили разрешение?"));
    EXPECT_EQ(dialogs_[2].text, QStringLiteral("Импорт данных завершен!"));
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_NE(file.find("uid=\"Y7\",\r\nname=\"Чайник. белый\""), std::string::npos) << file;
    EXPECT_NE(platform::FromCp1251(ReadFile(out_ / "tree.sql")).find("name=\"Посуда\""), std::string::npos);
}

// The program's catalogue reader, whose run is held at one offer until the
// gate opens.
class HeldCatalogue : public YmlCatalogue {
public:
    HeldCatalogue(Gate& gate, int holdAt) : gate_(gate), holdAt_(holdAt) {}
    fs::path PictureFolder() const override { return reader_.PictureFolder(); }
    bool Parse(const PreparedRun& run, const std::string& source, const std::function<void(YmlOffer&)>& offer,
               std::vector<YmlCategory>& categories, RunReporter& reporter) override {
        int count = 0;
        return reader_.Parse(
            run, source,
            [&](YmlOffer& o) {
                if (++count == holdAt_) gate_.Pass();
                offer(o);
            },
            categories, reporter);
    }

private:
    Gate& gate_;
    int holdAt_;
    YmlCatalogueReader reader_;
};

TEST_F(RunWindowTest, ClosingDuringAYmlReadingStopsIt) {
    MakeWindow(2000, out_.string());  // the catalogue's positions 1 to 2000
    std::string offers;
    for (int i = 1; i <= 2000; ++i) offers += "<offer id=\"Y" + std::to_string(i) + "\"><name>n</name></offer>";
    WriteFile(dir_ / "catalog.xml", "<yml_catalog><shop><offers>" + offers + "</offers></shop></yml_catalog>");
    window_->findChild<QLineEdit*>(QStringLiteral("IFile"))->setText(QString::fromStdString((dir_ / "catalog.xml").string()));
    // Closed as soon as the window shows an offer being read (the run waits
    // at the hundredth offer meanwhile).
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("PBar"));
    auto* status = window_->findChild<QLabel*>(QStringLiteral("lInfo"));
    bool closeSent = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closeSent || bar->value() < 1 || !status->text().startsWith(QStringLiteral("Чтение ID="))) return;
        closeSent = true;
        window_->close();
    });
    watch.start(0);
    Gate gate;
    HeldCatalogue yml(gate, 100);
    RunHeld(window_->RunParts(), gate, [&yml](RunHooks& hooks) { hooks.yml = &yml; });
    WaitForRunEnd();
    ASSERT_TRUE(closeSent);
    ASSERT_EQ(dialogs_.size(), 1u);  // the permission question only
    // A stopped run leaves no unfinished SQL files behind.
    for (const auto& entry : fs::directory_iterator(out_)) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

// The window is closed while the run waits in its box (the permission
// question): the close waits, shows so, and stops the run; the run shows
// nothing more, and the window closes once it has ended.
TEST_F(RunWindowTest, ClosingWhileTheRunWaitsInABoxStopsItAndShowsNothingMore) {
    MakeWindow(1, out_.string());
    WriteFile(out_ / "upload_0.sql", "previous run");
    std::string offers;
    for (int i = 1; i <= 50; ++i) offers += "<offer id=\"Y" + std::to_string(i) + "\"><name>n</name></offer>";
    WriteFile(dir_ / "catalog.xml", "<yml_catalog><shop><offers>" + offers + "</offers></shop></yml_catalog>");
    window_->findChild<QLineEdit*>(QStringLiteral("IFile"))->setText(QString::fromStdString((dir_ / "catalog.xml").string()));
    static_cast<QCheckBox*>(W("cbCreateCatelog"))->setChecked(true);
    auto* status = window_->findChild<QLabel*>(QStringLiteral("lInfo"));
    bool visibleWhileWaiting = false;
    Qt::CursorShape cursorWhileWaiting = Qt::ArrowCursor;
    QString statusWhileWaiting;
    onDialog_ = [&] {
        if (dialogs_.size() != 1) return;
        window_->close();
        visibleWhileWaiting = window_->isVisible();
        cursorWhileWaiting = window_->cursor().shape();
        statusWhileWaiting = status->text();
    };
    static_cast<QPushButton*>(W("BtnExec"))->click();
    WaitForRunEnd();
    EXPECT_TRUE(visibleWhileWaiting);
    EXPECT_EQ(cursorWhileWaiting, Qt::WaitCursor);
    EXPECT_EQ(statusWhileWaiting, QStringLiteral("Остановка выполнения..."));
    ASSERT_EQ(dialogs_.size(), 1u) << dialogs_.back().text.toStdString();  // the question only
    EXPECT_EQ(dialogs_[0].kind, Kind::Question);
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous run");
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(RunWindowTest, FailedChecksShowOneErrorBox) {
    MakeWindow(1, (dir_ / "missing").string());
    RunInteractive(window_->RunParts());
    WaitForRunEnd();
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, Kind::Message);
    EXPECT_EQ(dialogs_[0].box, Box::Critical);
    EXPECT_EQ(dialogs_[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_[0].text, QStringLiteral("Каталог для записи SQL-файлов не существует!"));
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
}

TEST_F(RunWindowTest, ClosingDuringTheRunStopsItAndThenCloses) {
    // The window is closed once the bar shows row 100, as a click on the
    // close box lands while the run works (the run waits at row 150 for the
    // close, through the products' picture lookup).
    const int rows = 1000;
    const int closeAt = 100;
    fs::create_directories(dir_ / "pics");
    MakeWindow(rows, out_.string(), (dir_ / "pics").string());
    WriteFile(out_ / "upload_0.sql", "previous run");
    ASSERT_TRUE(window_->isVisible());
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("PBar"));
    ASSERT_NE(bar, nullptr);
    bool closeSent = false;
    bool closedEarly = true;
    QObject::connect(bar, &QProgressBar::valueChanged, window_.get(), [&](int value) {
        if (closeSent || value < closeAt || !InteractiveRunWorking()) return;
        closeSent = true;
        window_->close();
        closedEarly = !window_->isVisible();
    });
    Gate gate;
    GatePictures pictures(gate, "A150");
    RunHeld(window_->RunParts(), gate, [&pictures](RunHooks& hooks) { hooks.pictures = &pictures; });
    WaitForRunEnd();
    ASSERT_TRUE(closeSent);
    EXPECT_FALSE(closedEarly);  // the run was still working: the window waited
    EXPECT_TRUE(dialogs_.empty());
    // The stopped run removed its unfinished files and left the previous
    // run's file as it was.
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous run");
    for (const auto& entry : fs::directory_iterator(out_)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().filename(), "upload_0.sql") << entry.path();
        }
    }
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

// While the picture step finishes the run's pictures, what it has done out of
// all reaches the window's bar through the run's handle, step by step, and the
// status names the stage.
TEST_F(RunWindowTest, TheBarMovesWhileThePicturesAreMade) {
    fs::create_directories(dir_ / "pics");
    MakeWindow(3, out_.string(), (dir_ / "pics").string());
    class SteppedPictures : public testing::NoPictures {
    public:
        std::atomic<int> shown{0};  // the step the window's bar shows
        bool FinishRun(RunReporter& reporter) override {
            for (int done = 1; done <= 4; ++done) {
                reporter.Progress(done, 4);
                // Until the bar shows it (a guard far above any real time).
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (shown.load() < done && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }
    } pictures;
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("PBar"));
    auto* status = window_->findChild<QLabel*>(QStringLiteral("lInfo"));
    ASSERT_TRUE(bar && status);
    std::vector<int> seen;
    QString statusSeen;
    QObject::connect(bar, &QProgressBar::valueChanged, window_.get(), [&](int value) {
        if (bar->maximum() != 4 || value <= pictures.shown.load()) return;
        seen.push_back(value);
        statusSeen = status->text();
        pictures.shown = value;
    });
    RunInteractive(window_->RunParts(), [&pictures](RunHooks& hooks) { hooks.pictures = &pictures; });
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(statusSeen, QStringLiteral("Обработка изображений..."));
    EXPECT_EQ(status->text(), QString());  // the run is over
}

TEST_F(RunWindowTest, ClosingWhileThePicturesAreMadeStopsTheStep) {
    // A pictures-only run whose pictures wait in the step's queue; the window
    // is closed once the step shows its progress.
    const fs::path pics = dir_ / "pics";
    fs::create_directories(pics);
    platform::PixelImage picture(400, 200, 3);
    for (const char* name : {"A1.jpg", "A2.jpg", "A3.jpg"}) platform::SaveJpeg(picture, pics / name, 90);
    const std::string ini = "[Common_Osnovnoy]\r\nVariant=Основной\r\nPictureFolder=" + pics.string() +
                            "\r\nOutFolder=" + out_.string() + "\r\nImportOrder=1\r\nConvertPicture=1\r\n";
    WriteFile(dir_ / "OrvalisSQLFiles.ini", platform::ToCp1251(ini));
    window_ = std::make_unique<TFormMain>(dir_.path(), dir_ / "OrvalisSQLFiles.ini", &recorder_);
    window_->show();
    auto* status = window_->findChild<QLabel*>(QStringLiteral("lInfo"));
    ASSERT_NE(status, nullptr);
    bool closeSent = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closeSent || !status->text().startsWith(QStringLiteral("Обработка изображений: 0 из 3"))) return;
        closeSent = true;
        window_->close();
    });
    watch.start();
    PictureStep step(1);
    step.HoldWorkers(true);
    const testing::FolderSnapshot before = testing::SnapshotOf(out_);
    RunInteractive(window_->RunParts(), [&step](RunHooks& hooks) { hooks.pictures = &step; });
    WaitForRunEnd();
    ASSERT_TRUE(closeSent);
    EXPECT_TRUE(dialogs_.empty());  // no "Обработка изображений завершена!"
    // The work on the copies was dropped, and with it the copies: the
    // output folder is as it was.
    EXPECT_EQ(testing::SnapshotOf(out_), before);
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

// With the preview on, the run shows its rows in the preview window; a mark
// cleared and a price corrected there reach the SQL file after "ОК", and
// "Отмена" writes nothing.
TEST_F(RunWindowTest, PreviewWindowDecidesWhatIsWritten) {
    MakeWindow(3, out_.string());
    static_cast<QCheckBox*>(W("ChBoxPredv"))->setChecked(true);
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        int rowsShown = -1;
        // Looks for the window on every turn of the event loops until it is
        // there, then works it as a user would.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* preview = qobject_cast<TFormData*>(QApplication::activeModalWidget());
            if (!preview) return;
            poll.stop();
            QTableView* grid = preview->DGrid();
            rowsShown = grid->model()->rowCount();
            QTest::mouseClick(preview->MarkColumn()->viewport(), Qt::LeftButton, {},
                              preview->MarkSquareRect(1).center());
            grid->model()->setData(grid->model()->index(1, 3), QStringLiteral("99,90"));
            preview->findChild<QPushButton*>(confirm ? QStringLiteral("BitBtn1") : QStringLiteral("BitBtn2"))->click();
        });
        poll.start(0);
        dialogs_.clear();
        RunInteractive(window_->RunParts());
        WaitForRunEnd();
        EXPECT_EQ(rowsShown, 3);
        if (!confirm) {
            EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
            continue;
        }
        const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
        EXPECT_EQ(file.find("uid=\"A1\""), std::string::npos) << file;
        EXPECT_NE(file.find("uid=\"A2\",\r\nname=\"Товар 2\",\r\ncategory=\"1000002\",\r\n"
                            "baseinputvaluta=@currencyID,\r\nprice=\"99.90\""),
                  std::string::npos)
            << file;
        EXPECT_NE(file.find("uid=\"A3\""), std::string::npos);
    }
}

// Lets the window's events run until `done`, with a guard far above any real
// wait; false when the guard ran out.
bool EventsUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A run with pictures held before its first row: the window goes on with its
// events (a timer fires, the scheduler's tick comes, a second "Выполнить"
// changes nothing), and closing it ends the run with the previous run's
// files as they were.
TEST_F(RunWindowTest, ClosingWhileARunWithPicturesIsHeldKeepsThePreviousFiles) {
    fs::create_directories(dir_ / "pics");
    MakeWindow(5, out_.string(), (dir_ / "pics").string());
    WriteFile(out_ / "upload_0.sql", "previous run");
    fs::create_directories(out_ / "Image01");
    WriteFile(out_ / "Image01" / "A1.jpg", "previous picture");
    Gate gate;
    GatePictures pictures(gate);
    RunHeld(window_->RunParts(), gate, [&pictures](RunHooks& hooks) { hooks.pictures = &pictures; });
    RunControl* run = InteractiveRunControl();
    ASSERT_TRUE(EventsUntil([&] { return gate.Entered(); }));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    int schedulerTicks = 0;
    auto* scheduler = window_->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(scheduler, nullptr);
    QObject::connect(scheduler, &QTimer::timeout, [&] { ++schedulerTicks; });
    EXPECT_TRUE(EventsUntil([&] { return ticks >= 3 && schedulerTicks >= 1; }));
    EXPECT_TRUE(gate.Entered());
    EXPECT_FALSE(run->Done());  // all of it while the run was held

    // "Выполнить" again: the same run goes on, nothing else starts.
    window_->BtnExecClick();
    EXPECT_EQ(InteractiveRunControl(), run);
    EXPECT_FALSE(W("BtnExec")->isEnabled());

    window_->close();
    EXPECT_TRUE(window_->isVisible());  // the window waits for the run
    EXPECT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous run");
    EXPECT_EQ(ReadFile(out_ / "Image01" / "A1.jpg"), "previous picture");
    for (const auto& entry : fs::recursive_directory_iterator(out_))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

// An FTP delivery whose upload blocks until the run is asked to stop (a
// server that does not answer).
class BlockingFtp : public FtpDelivery {
public:
    explicit BlockingFtp(Gate& gate) : gate_(gate) {}
    bool UploadFiles(const PreparedRun&, Kind kind, std::vector<std::string>&, RunReporter&) override {
        if (kind == Kind::Sql) gate_.Pass();
        return true;
    }
    void RunSiteLoader(const PreparedRun&, const std::vector<std::string>&, RunReporter&) override {}
    void DeleteUploadedFiles(const PreparedRun&, const std::vector<std::string>&, RunReporter&) override {}
    bool Failed() const override { return false; }

private:
    Gate& gate_;
};

// While a step of the run waits for the network, the window repaints and its
// timers fire; closing it stops the run, which ends without its last message.
TEST_F(RunWindowTest, TheWindowRepaintsWhileADeliveryWaitsAndItsCloseEndsTheRun) {
    MakeWindow(3, out_.string());
    std::string ini = platform::FromCp1251(ReadFile(dir_ / "OrvalisSQLFiles.ini"));
    ini += "FtpAdress=127.0.0.1\r\nFtpLogin=shop\r\n";
    ini.replace(ini.find("ImportOrder=1"), 13, "ImportOrder=0");
    WriteFile(dir_ / "OrvalisSQLFiles.ini", platform::ToCp1251(ini));
    window_ = std::make_unique<TFormMain>(dir_.path(), dir_ / "OrvalisSQLFiles.ini", &recorder_);
    window_->findChild<QLineEdit*>(QStringLiteral("pFtpPassword"))->setText(QStringLiteral("secret"));
    window_->show();
    // The run's FTP staging folder lies in this test's own folder.
    fs::create_directories(dir_ / "tmp");
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpBefore = tmp ? tmp : "";
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    struct RestoreTmp {
        std::string value;
        ~RestoreTmp() {
            if (value.empty())
                ::unsetenv("TMPDIR");
            else
                ::setenv("TMPDIR", value.c_str(), 1);
        }
    } restore{tmpBefore};
    Gate gate;
    BlockingFtp ftp(gate);
    RunHeld(window_->RunParts(), gate, [&ftp](RunHooks& hooks) { hooks.ftp = &ftp; });
    ASSERT_TRUE(EventsUntil([&] { return gate.Entered() || !InteractiveRunWorking(); }));
    ASSERT_TRUE(gate.Entered()) << (dialogs_.empty() ? "" : dialogs_[0].text.toStdString());

    PaintCounter painted;
    window_->installEventFilter(&painted);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window_->update();
    });
    timer.start(1);
    EXPECT_TRUE(EventsUntil([&] { return ticks >= 3 && painted.paints >= 1; }));
    EXPECT_FALSE(InteractiveRunControl()->Done());  // the upload still waits
    window_->removeEventFilter(&painted);

    window_->close();
    EXPECT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(dialogs_.empty());  // no "Импорт данных завершен!"
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

// The program ends while a run works: the window's end stops the run and
// waits for it, and the previous run's files stay.
TEST_F(RunWindowTest, TheWindowsEndStopsAWorkingRunAndWaitsForIt) {
    MakeWindow(5, out_.string());
    WriteFile(out_ / "upload_0.sql", "previous run");
    Gate gate;
    GatePictures pictures(gate);
    RunHeld(window_->RunParts(), gate, [&pictures](RunHooks& hooks) { hooks.pictures = &pictures; });
    ASSERT_TRUE(EventsUntil([&] { return gate.Entered(); }));
    window_.reset();
    EXPECT_FALSE(InteractiveRunWorking());
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous run");
    for (const auto& entry : fs::directory_iterator(out_))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// A desktop without a file manager: the user is told, not left waiting.
TEST(WindowBoxes, OpeningAFolderWithoutAFileManagerSaysSo) {
    // No program on the search path can open anything: the desktop says so.
    TempDir empty;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    const bool opened = common::DesktopDialogs::Instance().OpenLocal(QString::fromStdString(empty.path().string()));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(opened);
    // And the run tells the user.
    RecordingDialogs dialogs;
    dialogs.opens = false;
    QWidget window;
    RunWindowParts parts;
    parts.window = &window;
    parts.dialogs = &dialogs;
    WindowBoxes boxes(parts);
    boxes.OpenFolder(empty.path());
    const std::vector<QString> shown = dialogs.Texts(Kind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Не удалось открыть каталог"))) << shown[0].toStdString();
}

// The status text is the window's; the bar shows the run's handle, whose
// status steps start again when the bar is full.
TEST(WindowBoxes, StatusStepsStartAgainWhenTheBarIsFull) {
    QWidget window;
    auto* label = new QLabel(&window);
    auto* bar = new QProgressBar(&window);
    RunWindowParts parts;
    parts.window = &window;
    parts.status = label;
    parts.bar = bar;
    WindowBoxes boxes(parts);
    RunControl control(PreparedRun{}, std::make_shared<BoxPresenter>(boxes));
    RunReporter& reporter = control.Reporter();
    reporter.Progress(3, 3);
    reporter.UpFormInfo("Чтение категорий");
    ShowRunProgress(bar, control.CurrentProgress());
    EXPECT_EQ(label->text(), QStringLiteral("Чтение категорий"));
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 1);
    reporter.UpFormInfo("");
    ShowRunProgress(bar, control.CurrentProgress());
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(label->text(), QString());
}

}  // namespace
}  // namespace kestrel
