#include "kestrel/ui/run_controller.h"

#include <QAbstractItemModel>
#include <QApplication>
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

#include <cstdlib>

#include "tests/support/recording_dialogs.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/preview_window.h"
#include "platform/text/cp1251.h"
#include "platform/imaging/imaging.h"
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

    void MakeWindow(int rows, const std::string& outFolder) {
        std::string csv;
        for (int i = 1; i <= rows; ++i)
            csv += "A" + std::to_string(i) + ";Товар " + std::to_string(i) + ";" + std::to_string(i % 7) + ",50\r\n";
        WriteFile(dir_ / "price.csv", platform::ToCp1251(csv));
        const std::string ini = "[Common_Osnovnoy]\r\nVariant=Основной\r\nInputFile=" + (dir_ / "price.csv").string() +
                                "\r\nOutFolder=" + outFolder + "\r\nImportOrder=1\r\nReadBefore=0\r\nNomLastStr=" +
                                std::to_string(rows) + "\r\nCorrespondence11=1\r\nCorrespondence12=2\r\n"
                                "Correspondence16=3\r\n";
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

TEST_F(RunWindowTest, ClosingDuringAYmlReadingStopsIt) {
    MakeWindow(1, out_.string());
    std::string offers;
    for (int i = 1; i <= 2000; ++i) offers += "<offer id=\"Y" + std::to_string(i) + "\"><name>n</name></offer>";
    WriteFile(dir_ / "catalog.xml", "<yml_catalog><shop><offers>" + offers + "</offers></shop></yml_catalog>");
    window_->findChild<QLineEdit*>(QStringLiteral("IFile"))->setText(QString::fromStdString((dir_ / "catalog.xml").string()));
    // Closed as soon as the window shows the first offer being read.
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("PBar"));
    auto* status = window_->findChild<QLabel*>(QStringLiteral("lInfo"));
    bool closeSent = false;
    QObject::connect(bar, &QProgressBar::valueChanged, window_.get(), [&](int) {
        if (closeSent || !status->text().startsWith(QStringLiteral("Чтение ID="))) return;
        closeSent = true;
        window_->close();
    });
    RunInteractive(window_->RunParts());
    ASSERT_TRUE(closeSent);
    ASSERT_EQ(dialogs_.size(), 1u);  // the permission question only
    // A stopped run leaves no unfinished SQL files behind.
    for (const auto& entry : fs::directory_iterator(out_)) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(RunWindowTest, FailedChecksShowOneErrorBox) {
    MakeWindow(1, (dir_ / "missing").string());
    RunInteractive(window_->RunParts());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, Kind::Message);
    EXPECT_EQ(dialogs_[0].box, Box::Critical);
    EXPECT_EQ(dialogs_[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_[0].text, QStringLiteral("Каталог для записи SQL-файлов не существует!"));
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
}

TEST_F(RunWindowTest, ClosingDuringTheRunStopsItAndThenCloses) {
    // The window is closed from inside the run once the bar shows row 100,
    // as a click on the close box lands while the run lets events run.
    const int rows = 1000;
    const int closeAt = 100;
    MakeWindow(rows, out_.string());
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
    RunInteractive(window_->RunParts());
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
    {
        RunController controller(window_->RunParts());
        controller.Run([&step](RunHooks& hooks) { hooks.pictures = &step; });
    }
    ASSERT_TRUE(closeSent);
    EXPECT_TRUE(dialogs_.empty());  // no "Обработка изображений завершена!"
    // The copies were made; the work on them was dropped.
    EXPECT_EQ(ReadFile(out_ / "Image01" / "A1.jpg"), ReadFile(pics / "A1.jpg"));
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

// A desktop without a file manager: the user is told, not left waiting.
TEST(WindowReporter, OpeningAFolderWithoutAFileManagerSaysSo) {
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
    WindowReporter reporter(parts, nullptr);
    reporter.OpenFolder(empty.path());
    const std::vector<QString> shown = dialogs.Texts(Kind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Не удалось открыть каталог"))) << shown[0].toStdString();
}

TEST(WindowReporter, StatusStepsStartAgainWhenTheBarIsFull) {
    QWidget window;
    auto* label = new QLabel(&window);
    auto* bar = new QProgressBar(&window);
    RunWindowParts parts;
    parts.window = &window;
    parts.status = label;
    parts.bar = bar;
    WindowReporter reporter(parts, nullptr);
    reporter.Progress(3, 3);
    reporter.UpFormInfo("Чтение категорий");
    EXPECT_EQ(label->text(), QStringLiteral("Чтение категорий"));
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 1);
    reporter.UpFormInfo("");
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(label->text(), QString());
    EXPECT_GE(reporter.EventRuns(), 2);  // every status step lets events run
}

}  // namespace
}  // namespace kestrel
