/*
 * Drives a real main window over a settings file in a temporary folder and checks variant commands
 * by their visible and stored results. A test queues the answers for the dialogs, then clicks a
 * button or moves the list, and the command has run by the time that call returns. It then
 * compares the list, the controls, the recorded prompts and messages, and keys read back from the
 * file. Answers have to be queued before the click that uses them, and steps within a test build
 * on the state left by earlier ones.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "tests/support/recording_dialogs.h"
#include "kestrel/ui/main_window.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using common::testing::RecordingDialogs;

// A window over a settings file in a fresh data folder; the input box and
// the question answer from the recording dialogs, messages are recorded.
struct VariantWindow {
    // The recorder is hooked up before the window is built, so a message shown during construction
    // is caught too. The lambda holds this, so the object must stay where it was created.
    explicit VariantWindow(const testsupport::TempDir& dir) : file(dir / "OrvalisSQLFiles.ini") {
        dialogs.onShown = [this](const RecordingDialogs::Entry& e) {
            using Kind = RecordingDialogs::Kind;
            if (e.kind == Kind::Message) messages.push_back(e.text);
            // The three parts are joined by bars, so a box opened with no text ends in a bare bar,
            // while renaming "Опт" ends in "|Опт".
            if (e.kind == Kind::AskText) asked.push_back(e.caption + "|" + e.prompt + "|" + e.text);
            if (e.kind == Kind::Question) asked.push_back(e.caption + "|" + e.text);
        };
        window = std::make_unique<TFormMain>(dir.path(), file, &dialogs);
        window->show();
    }
    template <typename T>
    T* Find(const char* name) const {
        // The search goes through nested children and needs both object name and type to match; a
        // wrong name is reported here before the caller uses the pointer.
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* List() const { return Find<QComboBox>("cbVerSetting"); }
    QLineEdit* InputFile() const { return Find<QLineEdit>("IFile"); }
    // Qt ignores click() on a disabled button, so a command runs only if the window has enabled
    // its button.
    void Click(const char* button) const { Find<QToolButton>(button)->click(); }
    QStringList Entries() const {
        QStringList out;
        for (int i = 0; i < List()->count(); ++i) out << List()->itemText(i);
        return out;
    }
    // Opens the file anew on each call, so it sees what was stored and not what the window holds.
    // The fallback tells an absent key from an empty value.
    std::string Stored(const char* section, const char* key) const {
        return platform::ProfileIni(file).ReadString(section, key, "<missing>");
    }

    fs::path file;
    RecordingDialogs dialogs;
    // Declared after dialogs and so destroyed before them, because the window is given their
    // address.
    std::unique_ptr<TFormMain> window;
    QStringList asked;
    QStringList messages;
};

// One story in stages over a single file: add two variants, rename one, refuse a duplicate,
// switch, delete, then reopen.
TEST(VariantCommands, MadeRenamedSwitchedDeletedAndBackAfterARestart) {
    testsupport::TempDir dir;
    {
        VariantWindow w(dir);
        // With no settings file yet the list still holds one entry, and one entry is too few for
        // the delete button.
        EXPECT_EQ(w.Entries(), QStringList{QStringLiteral("Основной")});
        EXPECT_FALSE(w.Find<QToolButton>("btnDelSet")->isEnabled());
        w.InputFile()->setText(QStringLiteral("/data/a.xls"));

        // The spaces around the name are there to be trimmed: the list must show "Склад".
        w.dialogs.texts = {QStringLiteral(" Склад ")};
        w.Click("btnAddSet");
        EXPECT_EQ(w.asked.back(), QStringLiteral("Добавление варианта|Наименование:|"));
        EXPECT_EQ(w.Entries(), (QStringList{QStringLiteral("Основной"), QStringLiteral("Склад")}));
        EXPECT_EQ(w.List()->currentIndex(), 1);
        EXPECT_EQ(w.window->CurrentVariantIndex(), 1);
        EXPECT_TRUE(w.Find<QToolButton>("btnDelSet")->isEnabled());
        EXPECT_EQ(w.InputFile()->text(), QString());  // a new variant shows the defaults
        // Adding first stores the variant being left, so the path typed above is in the file
        // although the box is now empty.
        EXPECT_EQ(w.Stored("Common_Osnovnoy", "InputFile"), "/data/a.xls");
        w.InputFile()->setText(QStringLiteral("/data/b.csv"));

        w.dialogs.texts = {QStringLiteral("Опт")};
        w.Click("btnAddSet");
        w.InputFile()->setText(QStringLiteral("/data/c.txt"));
        w.Find<QCheckBox>("MultiExec")->setChecked(true);
        w.window->SelectOptionPage(3);
        w.Find<QLineEdit>("fWidthBigPict")->setText(QStringLiteral("640"));

        // Renaming keeps the edits not yet stored, the schedule and the
        // picture page included, under the new name.
        w.dialogs.texts = {QStringLiteral("Опт 2")};
        w.Click("btnEditSet");
        EXPECT_EQ(w.asked.back(), QStringLiteral("Редактирование варианта|Наименование:|Опт"));
        EXPECT_EQ(w.Entries().last(), QStringLiteral("Опт 2"));
        EXPECT_EQ(w.InputFile()->text(), QStringLiteral("/data/c.txt"));
        // Section names come from the variant name in Latin letters without the space, so "Опт 2"
        // lives in Common_Opt2 and the old Common_Opt must be gone.
        EXPECT_EQ(w.Stored("Common_Opt", "InputFile"), "<missing>");
        EXPECT_EQ(w.Stored("Common_Opt2", "Variant"), "Опт 2");
        EXPECT_EQ(w.Stored("Common_Opt2", "InputFile"), "/data/c.txt");
        EXPECT_EQ(w.Stored("Schedule_Opt2", "MultiExec"), "1");
        EXPECT_EQ(w.Stored("Resample_Opt2", "WidthBigPict"), "640");

        // A name that would share another's sections is refused.
        w.dialogs.texts = {QStringLiteral("склад")};
        w.Click("btnAddSet");
        EXPECT_EQ(w.messages.back(), QStringLiteral("Вариант с таким наименованием уже существует!"));
        EXPECT_EQ(w.Entries().size(), 3);
        EXPECT_EQ(w.List()->currentIndex(), 2);

        w.List()->setCurrentIndex(1);
        // This path was typed before "Опт" was added and never saved by hand; it is back because
        // that add stored it.
        EXPECT_EQ(w.InputFile()->text(), QStringLiteral("/data/b.csv"));
        EXPECT_EQ(w.window->CurrentVariantIndex(), 1);
        w.List()->setCurrentIndex(0);
        EXPECT_EQ(w.InputFile()->text(), QStringLiteral("/data/a.xls"));
        // Makes "Склад" current again, as deletion acts on the variant shown.
        w.List()->setCurrentIndex(1);

        w.dialogs.yes = false;
        w.Click("btnDelSet");
        EXPECT_EQ(w.asked.back(), QStringLiteral("Orvalis|Удалить текущую настройку?"));
        EXPECT_EQ(w.Entries().size(), 3);
        w.dialogs.yes = true;
        w.Click("btnDelSet");
        EXPECT_EQ(w.Entries(), (QStringList{QStringLiteral("Основной"), QStringLiteral("Опт 2")}));
        // Deleting index 1 of three selects the first entry, not "Опт 2", which moved up into the
        // free place.
        EXPECT_EQ(w.List()->currentIndex(), 0);
        EXPECT_EQ(w.InputFile()->text(), QStringLiteral("/data/a.xls"));
        EXPECT_EQ(w.Stored("Common_Sklad", "Variant"), "<missing>");
        // The refused duplicate is the only message of the whole story; successful commands are
        // silent.
        EXPECT_TRUE(w.messages.size() == 1) << w.messages.join(QStringLiteral(" / ")).toStdString();
        w.window->close();
    }
    // The first window is closed and destroyed by the end of the block above, so this one can know
    // the variants only from the file.
    VariantWindow again(dir);
    EXPECT_EQ(again.Entries(), (QStringList{QStringLiteral("Основной"), QStringLiteral("Опт 2")}));
    EXPECT_EQ(again.InputFile()->text(), QStringLiteral("/data/a.xls"));
    again.List()->setCurrentIndex(1);
    EXPECT_EQ(again.InputFile()->text(), QStringLiteral("/data/c.txt"));
    EXPECT_TRUE(again.Find<QCheckBox>("MultiExec")->isChecked());
    EXPECT_EQ(again.Find<QLineEdit>("fWidthBigPict")->text(), QStringLiteral("640"));
    // The first variant never had these two edited, so the values of "Опт 2" must not remain in
    // the controls after the switch.
    again.List()->setCurrentIndex(0);
    EXPECT_FALSE(again.Find<QCheckBox>("MultiExec")->isChecked());
    EXPECT_EQ(again.Find<QLineEdit>("fWidthBigPict")->text(), QStringLiteral("300"));
}

// A switch that cannot store the variant shown stays on it, edits and all,
// and says why.
TEST(VariantCommands, FailedSwitchStaysOnTheVariantShown) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "OrvalisSQLFiles.ini",
                           "[Common_A]\r\nVariant=A\r\nNumTov=10\r\n[Common_B]\r\nVariant=B\r\nNumTov=20\r\n");
    VariantWindow w(dir);
    ASSERT_EQ(w.Entries(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Three values tell the outcomes apart: 12 is the kept edit, 10 would be a reload of A, and 20
    // would be B.
    w.Find<QLineEdit>("NumTov")->setText(QStringLiteral("12"));
    // The settings file's place is taken by a folder: nothing can be read or
    // written there.
    fs::remove(w.file);
    fs::create_directory(w.file);
    // The handler runs inside this call, so the list has gone to 1 and back to 0 when it returns.
    w.List()->setCurrentIndex(1);
    // Stops the test on a wrong count, because the next line reads the first message.
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].startsWith(QStringLiteral("Не удалось сохранить настройки:\n"))) << w.messages[0].toStdString();
    EXPECT_EQ(w.List()->currentIndex(), 0);
    EXPECT_EQ(w.window->CurrentVariantIndex(), 0);
    EXPECT_EQ(w.Find<QLineEdit>("NumTov")->text(), QStringLiteral("12"));
    fs::remove(w.file);
}

// Switching shows the schedule page of the variant switched to: its start
// and stop buttons follow that variant's schedule, not the one shown before.
TEST(VariantCommands, SwitchingRefreshesTheScheduleButtons) {
    testsupport::TempDir dir;
    // The two variants store opposite schedule states, so each switch has to flip both buttons.
    testsupport::WriteFile(dir / "OrvalisSQLFiles.ini",
                           "[Common_A]\r\nVariant=A\r\n[Schedule_A]\r\nSchedulStart=1\r\n"
                           "[Common_B]\r\nVariant=B\r\n[Schedule_B]\r\nSchedulStart=0\r\n");
    VariantWindow w(dir);
    // The page is opened once and not selected again, so later button changes come from the
    // variant commands alone.
    w.window->SelectOptionPage(4);
    auto* start = w.Find<QPushButton>("btnSchedulStart");
    auto* stop = w.Find<QPushButton>("btnSchedulStop");
    ASSERT_EQ(w.Entries(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    w.List()->setCurrentIndex(1);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // Going back checks the other direction, and leaves A's started state in place so that the new
    // variant below has something to change.
    w.List()->setCurrentIndex(0);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    // A new variant has no schedule started.
    w.dialogs.texts = {QStringLiteral("C")};
    w.Click("btnAddSet");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    w.window->ScheduledRunList().StopAndWait();
}

// A cancelled box, an empty name or the same name change nothing.
TEST(VariantCommands, EmptyOrCancelledAnswersChangeNothing) {
    testsupport::TempDir dir;
    VariantWindow w(dir);
    // One answer is used per box, in order: add cancelled, add with only spaces, rename cancelled,
    // rename to the present name with spaces around it.
    w.dialogs.texts = {std::nullopt, QStringLiteral("   "), std::nullopt, QStringLiteral(" Основной ")};
    w.Click("btnAddSet");
    w.Click("btnAddSet");
    w.Click("btnEditSet");
    w.Click("btnEditSet");
    EXPECT_EQ(w.Entries(), QStringList{QStringLiteral("Основной")});
    // A blank or unchanged name is passed over silently, unlike a duplicate, which brings a
    // message.
    EXPECT_TRUE(w.messages.isEmpty());
    // Holds when the file is absent or empty, so neither opening the window nor the four clicks
    // may store anything.
    EXPECT_FALSE(fs::exists(w.file) && !testsupport::ReadFile(w.file).empty());
}

}  // namespace
}  // namespace kestrel
