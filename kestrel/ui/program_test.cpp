// The program as a new user meets it: agreement window on the first start,
// the main window, the settings written on close, and a second start that
// only brings the first one forward.
#include "kestrel/ui/program.h"

#include "kestrel/ui/main_window.h"
#include "platform/files/profile_ini.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Points the program's data folder at a fresh temporary folder.
struct FreshUser {
    // The old value is read before it is overwritten, so the destructor has something to put back.
    FreshUser() {
        oldData_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
    }
    ~FreshUser() { qputenv("XDG_DATA_HOME", oldData_); }
    // Both names have to match what the program itself creates under XDG_DATA_HOME, or the file
    // checks below would look in the wrong place.
    fs::path DataFolder() const { return dir / "SqlFilesOrvalis"; }
    fs::path SettingsFile() const { return DataFolder() / "OrvalisSQLFiles.ini"; }

    testsupport::TempDir dir;
    QByteArray oldData_;
};

// With KESTREL_SCREENSHOT_DIR set, the windows are saved as pictures there
// for a look at their layout.
void Snapshot(QWidget* window, const char* name) {
    const QString folder = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) window->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// Hidden windows do not count, so null means "not on the screen now". The scripts rely on this to
// poll for a window that has yet to appear.
QWidget* TopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName) && w->isVisible()) return w;
    return nullptr;
}

// Runs the program in this process while `step` is called every 20 ms with
// the elapsed time; `step` returns false once it has finished its script.
int RunDriven(const std::function<bool()>& step) {
    QTimer driver;
    driver.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    // The timer fires in whichever event loop is running, so one script can drive both the
    // agreement's modal loop and the main window's loop after it.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (clock.elapsed() > 60000) {
            ADD_FAILURE() << "the script did not finish";
            // Closing the windows ends a modal loop that quit alone would leave waiting for its
            // dialog; quit then ends the main loop.
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
            QCoreApplication::quit();
            driver.stop();
            return;
        }
        if (!step()) driver.stop();
    });
    driver.start();
    // Blocks until the program has ended, which is why the timer is started first. The timer and
    // clock are locals captured by reference, and they outlive every tick because this call
    // returns before they go.
    return RunKestrel(*qApp);
}

TEST(Program, CancellingTheAgreementEndsWithoutASettingsFile) {
    FreshUser user;
    bool sawAgreement = false;
    int rc = RunDriven([&] {
        QWidget* agreement = TopLevel("Form3");
        // Nothing is on the screen during the first ticks; returning true keeps the timer going
        // until the window shows.
        if (!agreement) return true;
        sawAgreement = true;
        auto* next = agreement->findChild<QPushButton*>("ButtonNext");
        auto* box = agreement->findChild<QCheckBox*>("CheckBox1");
        EXPECT_FALSE(next->isEnabled());
        auto* text = agreement->findChild<QTextBrowser*>("WebBrowser1");
        EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Лицензионное соглашение на использование программы")))
            << text->toPlainText().toStdString();
        // Clicked twice to prove that the button follows the box both ways: ticked enables it,
        // unticked disables it again.
        box->click();
        EXPECT_TRUE(next->isEnabled());
        box->click();
        EXPECT_FALSE(next->isEnabled());
        // Ends the dialog with a result other than Accepted, so RunKestrel returns 0 before it
        // creates the settings file or the main window.
        agreement->findChild<QPushButton*>("ButtonCancel")->click();
        return false;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawAgreement);
    EXPECT_FALSE(fs::exists(user.SettingsFile()));
    EXPECT_EQ(TopLevel("FormMain"), nullptr);
}

// A data folder that cannot be made: the start ends with a message in
// Russian naming the folder and the reason (a file stands where it should be).
TEST(Program, AStartThatCannotMakeItsFolderSaysWhyInRussian) {
    FreshUser user;
    // Occupies the folder's path with a plain file, so the folder cannot be made there.
    testsupport::WriteFile(user.DataFolder(), "a file, not a folder");
    common::testing::RecordingDialogs dialogs;
    // Needs no driving script: the start fails before any window opens, and the recorder takes the
    // message box.
    int rc = RunKestrel(*qApp, &dialogs);
    EXPECT_EQ(rc, 1);
    const std::vector<QString> messages = dialogs.Texts(common::testing::RecordingDialogs::Kind::Message);
    // Asserted, not just expected, because the first entry is read below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(dialogs.entries[0].caption, QStringLiteral("Kestrel Orvalis"));
    EXPECT_EQ(dialogs.entries[0].box, common::Dialogs::Box::Critical);
    const QString shown = messages[0];
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Не удалось подготовить папку данных программы:\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString("\"" + user.DataFolder().string() + "\" не является папкой")))
        << shown.toStdString();
    // The English wording of the same reason must not reach the user.
    EXPECT_FALSE(shown.contains(QStringLiteral("is not a folder"))) << shown.toStdString();
}

TEST(Program, FirstStartSecondStartAndClose) {
    FreshUser user;
    // Kept outside the script, since the script is called afresh on every tick and does one
    // stage's work at a time.
    enum class Stage { Agreement, MainWindow, SecondStart, Done } stage = Stage::Agreement;
    QProcess second;
    TFormMain* main = nullptr;
    int rc = RunDriven([&] {
        switch (stage) {
        case Stage::Agreement:
            if (QWidget* agreement = TopLevel("Form3")) {
                EXPECT_EQ(TopLevel("FormMain"), nullptr);
                Snapshot(agreement, "agreement");
                // The box has to be ticked first; until then the next button is disabled and a
                // click on it does nothing.
                agreement->findChild<QCheckBox*>("CheckBox1")->click();
                agreement->findChild<QPushButton*>("ButtonNext")->click();
                stage = Stage::MainWindow;
            }
            return true;
        case Stage::MainWindow:
            main = qobject_cast<TFormMain*>(TopLevel("FormMain"));
            // The agreement may be gone before the main window is visible, so this stage waits for
            // a later tick.
            if (!main) return true;
            EXPECT_TRUE(fs::exists(user.SettingsFile()));  // "Далее" made the empty file
            EXPECT_EQ(main->windowTitle(), QStringLiteral(" Kestrel Orvalis 2.0"));
            EXPECT_EQ(main->findChild<QTreeWidget*>("tvOption")->topLevelItemCount(), 5);
            Snapshot(main, "main");
            // Page 0 is already in the "main" picture, so the loop takes pages 1 to 4 of the five,
            // and page 0 is selected again afterwards.
            for (int page = 1; page < 5; ++page) {
                main->SelectOptionPage(page);
                Snapshot(main, QStringLiteral("page%1").arg(page).toLatin1().constData());
            }
            main->SelectOptionPage(0);
            second.setProgram(QStringLiteral(KESTREL_PROGRAM));
            // Carries over the XDG_DATA_HOME set by FreshUser, so the second process works with
            // the same temporary data folder as the first.
            second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            second.start();
            stage = Stage::SecondStart;
            return true;
        case Stage::SecondStart:
            // Polled rather than waited for: the first program lives on this thread, and a
            // blocking wait would hold up the event loop in which it answers the second start.
            if (second.state() != QProcess::NotRunning) return true;
            EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
            // Lets a raise request that is still queued arrive before the count is checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(main->RaiseRequests(), 1);
            main->close();
            stage = Stage::Done;
            return false;
        case Stage::Done:
            return false;
        }
        return false;
    });
    EXPECT_EQ(rc, 0);
    // A script that timed out leaves an earlier stage here, and the settings would then say
    // nothing useful.
    ASSERT_EQ(stage, Stage::Done);

    platform::ProfileIni ini(user.SettingsFile());
    std::vector<std::string> sections = ini.ReadSections();
    // Sorted so that the order of sections in the file does not matter.
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<std::string>{"Common_Osnovnoy", "Resample_Osnovnoy", "Schedule_Osnovnoy"}));
    EXPECT_EQ(ini.ReadString("Common_Osnovnoy", "Variant", ""), "Основной");
    // The empty fallback makes a missing key fail the comparison, so these lines prove that the
    // values were written on close.
    EXPECT_EQ(ini.ReadString("Common_Osnovnoy", "NumTov", ""), "100");
    EXPECT_EQ(ini.ReadString("Resample_Osnovnoy", "WidthBigPict", ""), "300");
    EXPECT_EQ(ini.ReadString("Schedule_Osnovnoy", "UseTime", ""), "1");
}

}  // namespace
}  // namespace kestrel
