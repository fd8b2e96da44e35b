/*
 * Drives the real TFormMain through its widgets and compares controls, Settings() and the bytes of
 * the settings file. WindowFixture writes the file first and then builds the window over it, so a
 * test starts from known content. Tests edit controls or call handlers, then leave a page, switch
 * the variant or close the window, because those steps write the sections that Stored() reads
 * back. Where enabled states are compared, the expected ones often come from the rule functions of
 * kestrel/core, so these tests check that the window applies the rules, not the rules themselves.
 * Messages land in RecordingDialogs. Modal dialogs are answered by a timer started before the call
 * that opens them.
 */
#include "kestrel/ui/main_window.h"

#include "tests/support/recording_dialogs.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/settings/page_rules.h"
#include "kestrel/core/settings/startup.h"
#include "tests/support/kestrel/page_rule_cases.h"
#include "tests/support/kestrel/run_waiting.h"
#include "kestrel/ui/run_controller.h"
#include "kestrel/core/settings/settings_io.h"
#include "kestrel/core/settings/stored_passwords.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using common::testing::RecordingDialogs;

// A window over a settings file in a fresh data folder. Messages are recorded
// instead of shown.
struct WindowFixture {
    // The file has to be there before the window is built, because the constructor loads the first
    // variant from it. The empty default gives a file without sections, so the window starts from
    // the defaults.
    explicit WindowFixture(std::string_view settingsBytes = "") {
        testsupport::WriteFile(settingsFile(), settingsBytes);
        window = std::make_unique<TFormMain>(dir.path(), settingsFile(), &dialogs);
        // Many tests ask isVisible(), which is false for every child of a window that is not
        // shown.
        window->show();
    }
    fs::path settingsFile() const { return dir / "OrvalisSQLFiles.ini"; }
    // A missing name fails the test with that name in the output but cannot stop it: the ASSERT
    // macros need a function returning void, and this one returns the pointer. The caller then
    // gets null.
    template <typename T>
    T* Find(const char* name) const {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QWidget* W(const char* name) const { return Find<QWidget>(name); }
    // Opens the file anew on each call, so it tells what has reached the disk and not what the
    // window still holds. "<missing>" keeps an absent key apart from one stored empty.
    std::string Stored(std::string_view section, std::string_view key) const {
        platform::ProfileIni ini(settingsFile());
        return ini.ReadString(section, key, "<missing>");
    }

    // The message boxes the window showed.
    std::vector<QString> Messages() const { return dialogs.Texts(RecordingDialogs::Kind::Message); }

    // The order of these three members matters, as they are destroyed from last to first. The
    // window goes first, while the dialogs it refers to and the folder of its settings file still
    // exist.
    testsupport::TempDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<TFormMain> window;
};

// Settings files are in Windows-1251 and the literals here are UTF-8, so Cyrillic text is
// converted before it is written as file content or searched for in raw bytes.
std::string Cp(std::string_view utf8) { return platform::ToCp1251(utf8); }

// With no section in the file the variant list must still offer one entry, "Основной", and as the
// last remaining variant it cannot be deleted. The defaults are spelled out here, so changing one
// in the settings means changing it in this test too.
TEST(MainWindow, FreshFileShowsTheDefaultsOfTheMainVariant) {
    WindowFixture f;
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral(" Kestrel Orvalis 2.0"));
    auto* tree = f.Find<QTreeWidget>("tvOption");
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    EXPECT_EQ(tree->topLevelItem(4)->text(0), QStringLiteral("Автовыполнение"));
    EXPECT_EQ(f.Find<QStackedWidget>("pcMain")->currentIndex(), 0);
    EXPECT_EQ(f.window->CurrentOptionPage(), 0);

    auto* variants = f.Find<QComboBox>("cbVerSetting");
    ASSERT_EQ(variants->count(), 1);
    EXPECT_EQ(variants->currentText(), QStringLiteral("Основной"));
    EXPECT_FALSE(f.W("btnDelSet")->isEnabled());

    EXPECT_EQ(f.Find<QLineEdit>("NumTov")->text(), QStringLiteral("100"));
    EXPECT_EQ(f.Find<QComboBox>("CBoxStat")->currentText(), QStringLiteral("Игнорировать"));
    EXPECT_EQ(f.Find<QComboBox>("CBoxVal")->currentText(), QStringLiteral("RUR"));
    EXPECT_EQ(f.Find<QComboBox>("CBoxRazd")->currentText(), QStringLiteral(";"));
    EXPECT_EQ(f.Find<QLineEdit>("pFtpFolder")->text(), QStringLiteral("UserFiles/"));
    EXPECT_EQ(f.Find<QLineEdit>("fTmplNamePict")->text(), QStringLiteral("articul*.*"));
    EXPECT_TRUE(f.Find<QRadioButton>("rbImportOrderFtp")->isChecked());
    EXPECT_TRUE(f.Find<QRadioButton>("fNewTov")->isChecked());
    EXPECT_TRUE(f.Find<QCheckBox>("ChBoxPredv")->isChecked());
    auto* grid = f.Find<QTableWidget>("AGrid");
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Поле на сайте"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Артикул"));
    EXPECT_EQ(grid->item(10, 0)->text(), QStringLiteral("ID категории"));
    EXPECT_EQ(grid->item(0, 1)->text(), QString());
    // Passwords are typed masked.
    EXPECT_EQ(f.Find<QLineEdit>("pFtpPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.Find<QLineEdit>("PPassYML")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(f.W("PBar")->isVisible());
}

// Every step is built: its controls are on and no hint says it is coming.
TEST(MainWindow, ControlsOfEveryStepAreOn) {
    WindowFixture f;
    f.window->SelectOptionPage(1);
    for (const char* name : {"cbVerSetting", "btnAddSet", "btnEditSet", "ChBoxPredv", "rbImportOrderFtp", "PFolder",
                             "InputPFolder", "fChBoxConvPict", "fNameFldPict", "fTmplNamePict", "fNewPict",
                             "BitBtn1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(f.W(name)->isEnabled());
        EXPECT_FALSE(f.W(name)->toolTip().contains(QStringLiteral("следующей версии")));
    }
    EXPECT_FALSE(f.W("btnDelSet")->isEnabled());  // the only variant
    EXPECT_EQ(f.W("btnDelSet")->toolTip(), QStringLiteral("Удалить вариант"));
    // FTP is the stored choice: its fields are on.
    EXPECT_TRUE(f.Find<QRadioButton>("rbImportOrderFtp")->isChecked());
    EXPECT_TRUE(f.W("pFtpAdress")->isEnabled());
    EXPECT_TRUE(f.W("rbImportOrder")->isEnabled());
    QAction* url = f.window->findChild<QAction*>("N6");
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->isEnabled());  // YML catalogues are read
    // The picture page follows its conversion box.
    f.window->SelectOptionPage(3);
    // setChecked() does not emit clicked(), so the handler is called by hand on the next line.
    f.Find<QCheckBox>("fChBoxConvPict")->setChecked(true);
    f.window->fChBoxConvPictClick();
    EXPECT_TRUE(f.W("fWidthBigPict")->isEnabled());
}

// One variant's values never go into another's sections: a switch stores
// the variant left under its own name, and the run and the close store the
// variant shown.
TEST(MainWindow, TwoVariantFileKeepsEachVariantsValues) {
    // The values differ between the two variants, so a value landing in the wrong section shows at
    // once. Trace of NumTov: A loads 10, is edited to 12 and stored by the switch; B loads 20, is
    // edited to 15 and stored by the run. The file must end with 12 in A and 15 in B.
    const std::string file = Cp("[Common_A]\r\nVariant=A\r\nNumTov=10\r\n"
                                "[Resample_A]\r\nWidthBigPict=111\r\n"
                                "[Common_B]\r\nVariant=B\r\nNumTov=20\r\nInputFile=b.csv\r\n"
                                "[Resample_B]\r\nWidthBigPict=222\r\n");
    WindowFixture f(file);
    auto* variants = f.Find<QComboBox>("cbVerSetting");
    ASSERT_EQ(variants->count(), 2);
    EXPECT_TRUE(variants->isEnabled());
    EXPECT_EQ(f.Find<QLineEdit>("NumTov")->text(), QStringLiteral("10"));
    f.Find<QLineEdit>("NumTov")->setText("12");
    // Changing the index from code is enough to switch the variant, unlike the colour and field
    // drop-downs further down, whose activated() signal has to be emitted by hand. The edited 12
    // must be stored before B's values replace it in the control.
    variants->setCurrentIndex(1);
    EXPECT_EQ(f.Find<QLineEdit>("NumTov")->text(), QStringLiteral("20"));
    EXPECT_EQ(f.Stored("Common_A", "NumTov"), "12");
    f.Find<QLineEdit>("NumTov")->setText("15");
    f.dialogs.yes = false;
    f.window->BtnExecClick();  // saves the variant before it checks the run
    // The run may outlast the click, so its end is awaited before the recorded boxes are counted.
    testing::WaitForRunEnd();
    // The run's one box, and nothing from the window.
    EXPECT_EQ(f.dialogs.entries.size(), 1u);
    EXPECT_EQ(f.Stored("Common_A", "NumTov"), "12");
    EXPECT_EQ(f.Stored("Common_B", "NumTov"), "15");
    // Closing stores the variant shown, B. A's section is read again afterwards to show that the
    // close left it alone, and the picture widths 111 and 222, which no step edits, must still be
    // in their own sections.
    f.window->close();
    EXPECT_EQ(f.Stored("Common_A", "Variant"), "A");
    EXPECT_EQ(f.Stored("Common_A", "NumTov"), "12");
    EXPECT_EQ(f.Stored("Resample_A", "WidthBigPict"), "111");
    EXPECT_EQ(f.Stored("Common_B", "Variant"), "B");
    EXPECT_EQ(f.Stored("Common_B", "NumTov"), "15");
    EXPECT_EQ(f.Stored("Common_B", "InputFile"), "b.csv");
    EXPECT_EQ(f.Stored("Resample_B", "WidthBigPict"), "222");
}

// A font colour this program cannot name stays until the user picks one.
TEST(MainWindow, UnreadableFontColourSurvivesUntilAColourIsPicked) {
    const std::string file = Cp("[Common_Osnovnoy]\r\nVariant=Основной\r\n"
                                "[Resample_Osnovnoy]\r\nTextFontColor=clBtnFace\r\n");
    {
        // Each fixture has its own folder, so the second window below starts from the original
        // bytes again and not from what this one wrote.
        WindowFixture f(file);
        // Leaving the picture page copies its controls back into the settings, and that is where a
        // colour missing from the list could be lost. The page is therefore entered, left and
        // entered again, and the window is closed while it is showing.
        f.window->SelectOptionPage(3);
        f.window->SelectOptionPage(0);
        f.window->SelectOptionPage(3);
        f.window->close();
        EXPECT_EQ(f.Stored("Resample_Osnovnoy", "TextFontColor"), "clBtnFace");
    }
    WindowFixture f(file);
    f.window->SelectOptionPage(3);
    auto* colour = f.Find<QComboBox>("fFontColor");
    // Takes clBlue when the list has it and otherwise the second entry, so the test does not
    // depend on the list's order.
    colour->setCurrentIndex(colour->findText(QStringLiteral("clBlue")) >= 0 ? colour->findText(QStringLiteral("clBlue")) : 1);
    const QString picked = colour->currentText();
    // Qt emits activated() when a user picks an entry, not when code sets the index. The window
    // has to see a pick, since until then it keeps the stored text.
    Q_EMIT colour->activated(colour->currentIndex());
    f.window->SelectOptionPage(0);
    f.window->close();
    // Checks just that the old text is gone, because the name stored depends on which entry was
    // found above.
    EXPECT_NE(f.Stored("Resample_Osnovnoy", "TextFontColor"), "clBtnFace");
}

// A password character that Windows-1251 lacks is refused as it is typed.
TEST(MainWindow, PasswordCharactersOutsideTheCodePageAreRefused) {
    WindowFixture f;
    for (const char* name : {"pFtpPassword", "PPassYML"}) {
        SCOPED_TRACE(name);
        auto* edit = f.Find<QLineEdit>(name);
        // The catalogue password field can be hidden, depending on the input and the store box,
        // and a hidden widget cannot take the focus.
        edit->setVisible(true);
        edit->setFocus();
        edit->clear();
        // Typed as a keyboard would send it, one character a key.
        for (const QChar c : QStringLiteral("пароль\u2603")) {
            // The six Cyrillic letters have codes in Windows-1251 and U+2603, the snowman, has
            // none. The seventh key must therefore add nothing and leave the six letters as they
            // are.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        EXPECT_EQ(edit->text(), QStringLiteral("пароль"));
    }
    ASSERT_FALSE(f.Messages().empty());
    EXPECT_TRUE(f.Messages().back().contains(QStringLiteral("Windows-1251")));
}

// The dialogs' filters: everything the reader takes first, each pattern once.
TEST(MainWindow, FileDialogFiltersNameEachPatternOnce) {
    // Whole lists are compared, so order and wording count too. A new input type has to appear
    // twice, once in the combined first entry and once as an entry of its own, and this list must
    // be extended with it.
    EXPECT_EQ(InputFileFilters(),
              (QStringList{QStringLiteral("Все поддерживаемые файлы (*.xls *.xlsx *.csv *.txt *.xml)"),
                           QStringLiteral("Excel файлы (97-2003) (*.xls)"), QStringLiteral("Excel файлы (*.xlsx)"),
                           QStringLiteral("Текстовые файлы с разделителеми (*.csv)"),
                           QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("YML-файл (*.xml)")}));
    EXPECT_EQ(LogoFileFilters(), (QStringList{QStringLiteral("Все поддерживаемые файлы (*.png *.gif *.jpg)"),
                                              QStringLiteral("PNG (*.png)"), QStringLiteral("GIF (*.gif)"),
                                              QStringLiteral("JPG (*.jpg)")}));
}

// The window fits a 1024 x 768 screen, and showing a page never makes it
// larger than the screen.
TEST(MainWindow, FitsTheScreenOnEveryPage) {
    WindowFixture f;
    // The layout's minimum is a hard lower limit: a window whose minimum exceeds the screen cannot
    // be shrunk to fit. Height is held to 768 - 60 = 708.
    const QSize hint = f.window->minimumSizeHint();
    EXPECT_LE(hint.width(), 1024);
    EXPECT_LE(hint.height(), 768 - 60);  // room for a panel and the title bar
    // The screen the test runs on may have another size, so the actual window size is compared
    // with that screen, while the minimum is compared with the fixed 1024 x 768 figures.
    const QSize room = f.window->screen()->availableGeometry().size();
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        f.window->SelectOptionPage(page);
        // Layout changes after a page switch are handled by posted events, so the sizes are not
        // final until these have been processed.
        QApplication::processEvents();
        EXPECT_LE(f.window->width(), room.width());
        EXPECT_LE(f.window->height(), room.height());
        EXPECT_LE(f.window->minimumSizeHint().height(), 768 - 60);
    }
}

TEST(MainWindow, HelpShowsTheProgramsOwnText) {
    WindowFixture f;
    f.window->N1Click();
    // The help window is found as a child of the main window. N1Click() returns while it is still
    // open, so no timer is needed here, unlike with the modal dialogs below.
    auto* help = f.window->findChild<QTextBrowser*>("RichEdit1");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().startsWith(QStringLiteral("Kestrel Orvalis — мастер загрузки")))
        << help->toPlainText().left(200).toStdString();
    EXPECT_TRUE(help->isReadOnly());
}

TEST(MainWindow, ClosingWritesTheThreeSectionsOfTheVariant) {
    WindowFixture f;
    f.Find<QLineEdit>("NumTov")->setText("250");
    f.window->close();
    // Read as raw bytes, because the exact section headers and their CRLF line ends do not show
    // through Stored(). The section suffix is the Latin "Osnovnoy", while the Variant key keeps
    // the Cyrillic name.
    const std::string bytes = testsupport::ReadFile(f.settingsFile());
    EXPECT_NE(bytes.find("[Common_Osnovnoy]\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[Resample_Osnovnoy]\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[Schedule_Osnovnoy]\r\n"), std::string::npos);
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "Variant"), "Основной");
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "NumTov"), "250");
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "Delimiter"), ";");
    // 0 stands for delivery by FTP, matching the FTP button that is ticked by default; 1 is the
    // local folder.
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "ImportOrder"), "0");
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "Correspondence011"), "ID категории");
    EXPECT_EQ(f.Stored("Resample_Osnovnoy", "Placement"), "3");
    EXPECT_EQ(f.Stored("Resample_Osnovnoy", "TextFontColor"), "clBlack");
    // The time picker shows just 1:00:00. The date part is kept aside in the window and written
    // back with it; 30.12.1899 is day zero of OLE dates.
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "TimerSet"), "30.12.1899 1:00:00");
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "D1"), "1");
    EXPECT_TRUE(f.Messages().empty());
}

// Every field of the binding table, away from its default, goes from the
// file into the controls and back unchanged: no row names the wrong field or
// the wrong control.
TEST(MainWindow, EveryBoundFieldComesBackFromTheControls) {
    // Neighbouring text fields get different values, such as 801 to 804 for the four picture
    // sizes, so two swapped rows of the binding table cannot cancel each other out.
    KestrelSettings s;
    s.Variant = kMainVariantName;
    s.InputFile = "/data/price.csv";
    s.PictureFolder = "/data/pictures";
    s.OutFolder = "/data/out";
    s.NomLista = "2";
    s.NomFirstStr = "3";
    s.NomLastStr = "44";
    s.Delimiter = ",";
    s.StatusSklad = "под заказ";
    s.Valuta = "USD";
    s.NumTov = "55";
    s.IDCategory = "66";
    s.NamePictFolder = "Картинки";
    s.TmplNamePict = "ARTICUL_*.jpg";
    s.ReadBefore = false;
    s.ConvertPicture = true;
    s.CreateTov = false;
    s.UpdateTov = true;
    s.ImportOrder = true;
    s.PassMode = true;
    s.ClearOutFolder = true;
    s.FtpAdress = "ftp.shop.example";
    s.Site = "http://shop.example";
    s.FtpLogin = "login";
    s.FtpPassword = "пароль";
    s.FtpFolder = "upload/";
    s.SiteOrvalis = false;
    s.CreateCatelogs = true;
    s.PictPrefSmall = "_s";
    s.PictPrefBig = "_b";
    s.PassYML = "yml";
    s.StartIdYML = "77";
    s.SortYMLFiles = true;
    s.WidthBigPict = "801";
    s.HeightBigPict = "802";
    s.WidthSmallPict = "803";
    s.HeightSmallPict = "804";
    s.FileLogo = "/data/logo.png";
    s.TextLogo = "Магазин";
    s.UseWaterMark = true;
    s.UseLogo = true;
    s.UseText = false;
    s.TextFontBold = true;
    s.TextFontItalic = true;
    s.NewPicture = false;
    s.SchedulStart = true;
    s.UseTime = false;
    s.UseTimer = true;
    s.D1 = false;
    s.D4 = false;
    s.D7 = false;
    s.MultiExec = true;
    s.DateSetChecked = true;
    // The fixture's own window has already loaded the empty file. The sections are written after
    // that, and a second window over the same file is the one under test.
    WindowFixture f;
    const VariantSections sections = SectionsOfVariant(s.Variant);
    for (const std::string& section : {sections.Common, sections.Resample, sections.Schedule})
        ASSERT_TRUE(WriteIniSection(f.settingsFile(), section, s.Variant, s));
    TFormMain window(f.dir.path(), f.settingsFile(), &f.dialogs);
    // A copy, although Settings() returns a reference: the later steps write into the window's
    // settings and are compared with this snapshot.
    const KestrelSettings loaded = window.Settings();
    // Each value shows in its own control.
    const std::pair<const char*, const char*> texts[] = {
        {"IFile", "/data/price.csv"}, {"PFolder", "/data/pictures"}, {"OFolder", "/data/out"}, {"NomLista", "2"},
        {"NomFStroki", "3"}, {"NomLStrori", "44"}, {"NumTov", "55"}, {"IDCat", "66"}, {"fNameFldPict", "Картинки"},
        {"fTmplNamePict", "ARTICUL_*.jpg"}, {"pFtpAdress", "ftp.shop.example"}, {"pSiteName", "http://shop.example"},
        {"pFtpLogin", "login"}, {"pFtpPassword", "пароль"}, {"pFtpFolder", "upload/"}, {"fPictPrefSmall", "_s"},
        {"fPictPrefBig", "_b"}, {"PPassYML", "yml"}, {"StartIdYML", "77"}, {"fWidthBigPict", "801"},
        {"fHeightBigPict", "802"}, {"fWidthSmallPict", "803"}, {"fHeightSmallPict", "804"},
        {"fFileLogo", "/data/logo.png"}, {"fTextLogo", "Магазин"}};
    for (const auto& [name, text] : texts)
        EXPECT_EQ(window.findChild<QLineEdit*>(name)->text(), QString::fromUtf8(text)) << name;
    const std::pair<const char*, const char*> choices[] = {
        {"CBoxRazd", ","}, {"CBoxStat", "под заказ"}, {"CBoxVal", "USD"}};
    for (const auto& [name, text] : choices)
        EXPECT_EQ(window.findChild<QComboBox*>(name)->currentText(), QString::fromUtf8(text)) << name;
    // Some pairs of radio buttons share one stored flag. NewPicture is false, so fNewPict is off
    // and fUpdPict on; ImportOrder is true, so rbImportOrder is on and rbImportOrderFtp off.
    // CreateTov and UpdateTov, in contrast, are separate fields. d2 is not set above and shows its
    // default, ticked.
    const std::pair<const char*, bool> ticks[] = {
        {"ChBoxPredv", false}, {"fChBoxConvPict", true}, {"fNewTov", false}, {"fUpdateTov", true},
        {"rbImportOrder", true}, {"rbImportOrderFtp", false}, {"pPassMode", true}, {"pClearOFolder", true},
        {"cbSiteOrvalis", false}, {"cbCreateCatelog", true}, {"chInpYmlFiles", true}, {"fUseWaterMark", true},
        {"fUseLogo", true}, {"fUseText", false}, {"fBold", true}, {"fItalic", true}, {"fNewPict", false},
        {"fUpdPict", true}, {"cbSchedul", true}, {"cond_time", false}, {"cond_timer", true}, {"d1", false},
        {"d2", true}, {"d4", false}, {"d7", false}, {"MultiExec", true}, {"date_setCheck", true}};
    for (const auto& [name, ticked] : ticks)
        EXPECT_EQ(window.findChild<QAbstractButton*>(name)->isChecked(), ticked) << name;
    // Covers the "Common_" and "Schedule_" keys. ValuesFromControls() takes the "Resample_" keys
    // straight from Settings(), which is why the picture page gets its own pass through
    // ExportOpts() below.
    EXPECT_EQ(window.ValuesFromControls(), loaded);
    EXPECT_EQ(window.ValuesFromControls().FtpPassword, "пароль");
    // The picture page's own copy, there and back.
    window.SelectOptionPage(3);
    window.ExportOpts();
    EXPECT_EQ(window.Settings(), loaded);
    // Comparing against the snapshot would also pass if loading had dropped a value on both sides,
    // so a few loaded values are checked against what was written.
    EXPECT_EQ(loaded.UseLogo, true);
    EXPECT_EQ(loaded.NewPicture, false);
    EXPECT_EQ(loaded.UseTimer, true);
    EXPECT_TRUE(f.Messages().empty());
}

TEST(MainWindow, ASettingsFileThatCannotBeWrittenIsReported) {
    // The fixture is not used here because it would create the settings file. The folder in this
    // path does not exist, so the window starts from defaults and writing on close fails.
    testsupport::TempDir dir;
    RecordingDialogs dialogs;
    TFormMain window(dir.path(), dir / "missing-folder" / "OrvalisSQLFiles.ini", &dialogs);
    window.show();
    window.close();
    const std::vector<QString> messages = dialogs.Texts(RecordingDialogs::Kind::Message);
    // Closing writes three sections, yet the failure must be reported in a single message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Не удалось сохранить настройки"))) << messages[0].toStdString();
    // Worded in Russian, with the file and the system's reason.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("не найден (No such file or directory)"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("missing-folder"))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("Cannot"))) << messages[0].toStdString();
    EXPECT_FALSE(window.LastWriteError().isEmpty());
}

// The input field decides which parameters apply: the controls follow what
// the page rules say for each of the shared cases.
TEST(MainWindow, InputFieldEnablesTheMatchingControls) {
    WindowFixture f;
    // isVisible() is false for a widget on a page that is not the current one, whatever its own
    // state, so the page has to be chosen before the group box is checked.
    f.window->SelectOptionPage(2);
    for (const testing::InputFieldCase& c : testing::kInputFieldCases) {
        SCOPED_TRACE(std::string(c.text));
        // Setting the text is enough to make the window apply the page rules; no handler is called
        // here. The case text is a string view without a guaranteed terminating zero, so its
        // length is passed along.
        f.Find<QLineEdit>("IFile")->setText(QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size())));
        // This is the rule function of kestrel/core, not the window's method of the same name. The
        // two ticks are read after the text is set, so the expectation uses the state the window
        // is in by then. One window serves all cases, so each starts from the state the previous
        // one left.
        const InputPageState want = CheckInputFile(c.text, f.Find<QCheckBox>("cbSiteOrvalis")->isChecked(),
                                                   f.Find<QRadioButton>("rbImportOrderFtp")->isChecked());
        EXPECT_EQ(f.W("NomLista")->isEnabled(), want.excelEnabled);
        EXPECT_EQ(f.W("CBoxRazd")->isEnabled(), want.textEnabled);
        EXPECT_EQ(f.W("NomFStroki")->isEnabled(), want.positionsEnabled);
        EXPECT_EQ(f.W("NomLStrori")->isEnabled(), want.positionsEnabled);
        EXPECT_EQ(f.W("AGrid")->isEnabled(), want.gridEnabled);
        EXPECT_EQ(f.W("PFolder")->isEnabled(), want.pictureFolderEnabled);
        EXPECT_EQ(f.W("InputPFolder")->isEnabled(), want.pictureFolderEnabled);
        EXPECT_EQ(f.W("cbSiteOrvalis")->isEnabled(), want.ymlSourceEnabled);
        EXPECT_EQ(f.W("sGroupBox3")->isVisible(), want.ymlGroupVisible);
        EXPECT_EQ(f.Find<QLabel>("Label3")->text().toStdString(), want.firstPositionCaption);
        EXPECT_EQ(f.Find<QLabel>("Label4")->text().toStdString(), want.lastPositionCaption);
    }
}

TEST(MainWindow, YmlPasswordFollowsTheStoreBox) {
    WindowFixture f;
    f.window->SelectOptionPage(1);
    auto* site = f.Find<QCheckBox>("cbSiteOrvalis");
    // The prefix is in capitals on purpose: an address must be recognised whatever its case. The
    // store box is ticked without the test touching it, so the password shows at once.
    f.Find<QLineEdit>("IFile")->setText("HTTP://shop.example/yml");
    ASSERT_TRUE(site->isChecked());
    EXPECT_TRUE(f.W("PPassYML")->isVisible());
    EXPECT_TRUE(f.W("Label37")->isVisible());
    site->click();
    EXPECT_FALSE(f.W("PPassYML")->isVisible());
    site->click();
    EXPECT_TRUE(f.W("PPassYML")->isVisible());
    // The store box is still ticked here. A local catalogue hides the password all the same, so
    // the field needs both an address and the tick.
    f.Find<QLineEdit>("IFile")->setText("/data/catalog.xml");
    EXPECT_FALSE(f.W("PPassYML")->isVisible());
}

TEST(MainWindow, DeliveryChoiceEnablesItsControls) {
    WindowFixture f;
    f.Find<QLineEdit>("IFile")->setText("/data/catalog.xml");
    const char* local[] = {"Label7", "OFolder", "pClearOFolder", "BtnOutFolder"};
    const char* ftp[] = {"Label15", "pFtpAdress", "Label16", "pFtpLogin", "Label17", "pFtpPassword",
                         "Label14", "pFtpFolder", "Label18", "pSiteName", "pPassMode", "chInpYmlFiles"};
    // FTP is the default, so the first step is already a real change. Returning to the local
    // folder at the end shows that controls switched off by FTP come on again.
    for (bool toLocal : {true, false, true}) {
        SCOPED_TRACE(toLocal);
        // click() rather than setChecked(), so that clicked() is emitted as for a user.
        f.Find<QRadioButton>(toLocal ? "rbImportOrder" : "rbImportOrderFtp")->click();
        const DeliveryState want = DeliveryRules(toLocal);
        for (const char* name : local) EXPECT_EQ(f.W(name)->isEnabled(), want.localEnabled) << name;
        for (const char* name : ftp) EXPECT_EQ(f.W(name)->isEnabled(), want.ftpEnabled) << name;
    }
}

TEST(MainWindow, CreateOrUpdateRenamesTheCatalogueBox) {
    WindowFixture f;
    auto* box = f.Find<QCheckBox>("cbCreateCatelog");
    EXPECT_EQ(box->text(), QStringLiteral("Создавать каталоги"));
    // The two buttons exclude each other, so this click also unticks fNewTov. The caption has to
    // follow in both directions, hence the click back.
    f.Find<QRadioButton>("fUpdateTov")->click();
    EXPECT_FALSE(f.Find<QRadioButton>("fNewTov")->isChecked());
    EXPECT_EQ(box->text(), QStringLiteral("Обновлять каталоги"));
    f.Find<QRadioButton>("fNewTov")->click();
    EXPECT_EQ(box->text(), QStringLiteral("Создавать каталоги"));
}

// The user ticks the picture page's boxes step by step; after each step the
// controls follow what the picture rules say for the ticks.
TEST(MainWindow, PictureOptionsFollowConversionWatermarkAndKind) {
    WindowFixture f;
    f.window->SelectOptionPage(3);
    auto* convert = f.Find<QCheckBox>("fChBoxConvPict");
    auto* watermark = f.Find<QCheckBox>("fUseWaterMark");
    auto* logo = f.Find<QRadioButton>("fUseLogo");
    const char* sizes[] = {"fWidthBigPict", "fHeightBigPict", "fWidthSmallPict", "fHeightSmallPict"};
    const char* logoControls[] = {"fFileLogo", "BtnInputLogo"};
    const char* text[] = {"fTextLogo", "fFontName", "fFontSize", "fFontColor", "fBold", "fItalic", "fTrans"};
    const char* kind[] = {"fUseLogo", "fUseText"};
    const char* placement[] = {"RadioButton1", "RadioButton5"};
    // The names are taken by reference so that they stay arrays; passed by value they would decay
    // to pointers and the range loop would not compile.
    auto expectAll = [&](auto& names, bool on) {
        for (const char* n : names) EXPECT_EQ(f.W(n)->isEnabled(), on) << n;
    };
    // Each step clicks just what differs from the current ticks, so the starting state has to be
    // certain. A wrong default stops the test here instead of confusing the steps after it.
    ASSERT_FALSE(convert->isChecked());  // default: no conversion
    ASSERT_FALSE(watermark->isChecked());
    ASSERT_FALSE(logo->isChecked());    // text watermark by default
    struct Ticks {
        bool convert, watermark, logo;
    };
    const Ticks steps[] = {
        {false, false, false},  // the default
        {true, false, false},   // conversion, no watermark yet
        {true, true, false},    // a text watermark
        {true, true, true},     // a logo
        {false, true, true},    // conversion off: everything off
        {true, true, true},     // back on: the logo's rules come back
    };
    for (const Ticks& step : steps) {
        // The leading colons are needed: inside this namespace plain testing:: means the helpers
        // of kestrel::testing, not GoogleTest.
        SCOPED_TRACE(::testing::Message() << step.convert << step.watermark << step.logo);
        // Ticked as a user would: only what is enabled is clicked.
        if (convert->isChecked() != step.convert) convert->click();
        // Conversion has to be clicked before this, since click() does nothing on a disabled box.
        // In the fifth step conversion goes off while the watermark stays ticked, so the sixth
        // step needs one click on conversion to bring the logo's controls back.
        if (watermark->isChecked() != step.watermark) watermark->click();
        // A radio button cannot be clicked off, so the steps go from text to logo and never back.
        if (step.logo && !logo->isChecked()) logo->click();
        const PicturePageState want = PictureRules(step.convert, step.watermark, step.logo);
        expectAll(sizes, want.sizesEnabled);
        EXPECT_EQ(watermark->isEnabled(), want.watermarkEnabled);
        expectAll(kind, want.kindEnabled);
        expectAll(placement, want.placementButtonsEnabled);
        expectAll(logoControls, want.logoEnabled);
        expectAll(text, want.textEnabled);
    }
}

TEST(MainWindow, LeavingThePicturePageChecksTheTemplate) {
    struct Case { const char* typed; bool accepted; const char* kept; };
    // The template must contain the word "articul" in any case. "ArTiCuL?.png" passes and keeps
    // its spelling; "picture*.jpg", an empty text and blanks are refused, and the field returns to
    // the default "articul*.*".
    const Case cases[] = {
        {"IMG_ARTICUL_*.jpg", true, "IMG_ARTICUL_*.jpg"},
        {"ArTiCuL?.png", true, "ArTiCuL?.png"},
        {"picture*.jpg", false, "articul*.*"},
        {"", false, "articul*.*"},
        {"   ", false, "articul*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WindowFixture f;
        f.window->SelectOptionPage(3);
        f.Find<QLineEdit>("fTmplNamePict")->setText(QString::fromUtf8(c.typed));
        // A second, valid edit in the same visit. It shows whether the rest of the page was stored
        // together with the template.
        f.Find<QLineEdit>("fWidthBigPict")->setText("640");
        f.window->SelectOptionPage(0);
        EXPECT_EQ(f.Find<QLineEdit>("fTmplNamePict")->text(), QString::fromUtf8(c.kept));
        if (c.accepted) {
            EXPECT_TRUE(f.Messages().empty());
            EXPECT_EQ(f.window->CurrentOptionPage(), 0);
            EXPECT_EQ(f.Find<QStackedWidget>("pcMain")->currentIndex(), 0);
            EXPECT_EQ(f.window->Settings().TmplNamePict, c.typed);
            // The picture settings are stored at once.
            EXPECT_EQ(f.Stored("Resample_Osnovnoy", "WidthBigPict"), "640");
        } else {
            // Exactly one message: putting the tree's selection back on the picture node is itself
            // a change of selection and must not start the check again.
            ASSERT_EQ(f.Messages().size(), 1u);
            EXPECT_TRUE(f.Messages()[0].startsWith(QStringLiteral("Ошибка в шаблоне поиска изображений!\r")));
            EXPECT_EQ(f.window->CurrentOptionPage(), 3);
            EXPECT_EQ(f.Find<QStackedWidget>("pcMain")->currentIndex(), 3);
            EXPECT_EQ(f.Find<QTreeWidget>("tvOption")->currentItem()->text(0), QStringLiteral("Изображения"));
            // Nothing from the page reached the settings, but the section is written.
            EXPECT_EQ(f.Stored("Resample_Osnovnoy", "WidthBigPict"), "300");
        }
    }
}

TEST(MainWindow, PictureChangesAreSavedWhetherThePageIsShownOrLeft) {
    // The page is current when the window closes in the first round, so closing must collect its
    // values. In the second round page 4 is showing, and closing must keep what leaving the page
    // had stored.
    for (bool leaveFirst : {false, true}) {
        SCOPED_TRACE(leaveFirst);
        WindowFixture f;
        f.window->SelectOptionPage(3);
        // The order of clicks counts: conversion enables the sizes and the watermark box, and the
        // watermark in turn enables the placement buttons. A click on a disabled button would be
        // ignored.
        f.Find<QCheckBox>("fChBoxConvPict")->click();
        f.Find<QLineEdit>("fHeightSmallPict")->setText("99");
        f.Find<QCheckBox>("fUseWaterMark")->click();
        f.Find<QRadioButton>("RadioButton5")->click();
        if (leaveFirst) f.window->SelectOptionPage(4);
        f.window->close();
        EXPECT_EQ(f.Stored("Resample_Osnovnoy", "HeightSmallPict"), "99");
        EXPECT_EQ(f.Stored("Resample_Osnovnoy", "Placement"), "5");
        // The box is on the picture page, but its value belongs to the "Common_" section, so both
        // sections have to be written.
        EXPECT_EQ(f.Stored("Common_Osnovnoy", "ConvertPicture"), "1");
    }
}

TEST(MainWindow, UnknownPlacementAndMissingFontSurviveAVisitOfThePicturePage) {
    // Three stored values that the controls may be unable to represent: there are five placement
    // buttons and none for 7, the font family is not installed, and the colour is a number instead
    // of a name. A visit without edits must write all three back as they were.
    const std::string file = Cp("[Common_Osnovnoy]\r\nVariant=Основной\r\n"
                                "[Resample_Osnovnoy]\r\nPlacement=7\r\nTextFontIndex=No Such Font Family\r\n"
                                "TextFontColor=$00123456\r\n");
    WindowFixture f(file);
    f.window->SelectOptionPage(3);
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(f.Find<QRadioButton>(QStringLiteral("RadioButton%1").arg(i).toLatin1())->isChecked());
    EXPECT_EQ(f.Find<QComboBox>("fFontName")->currentText(), QStringLiteral("No Such Font Family"));
    f.window->SelectOptionPage(0);
    f.window->close();
    EXPECT_EQ(f.Stored("Resample_Osnovnoy", "Placement"), "7");
    EXPECT_EQ(f.Stored("Resample_Osnovnoy", "TextFontIndex"), "No Such Font Family");
    EXPECT_EQ(f.Stored("Resample_Osnovnoy", "TextFontColor"), "$00123456");
}

TEST(MainWindow, ColumnMapFieldIsChosenFromTheDropDown) {
    WindowFixture f;
    f.window->SelectOptionPage(2);
    // An Excel file, because the kind of input decides whether the grid is enabled.
    f.Find<QLineEdit>("IFile")->setText("/data/price.xls");
    auto* grid = f.Find<QTableWidget>("AGrid");
    auto* box = f.Find<QComboBox>("HCbox");
    // Lets the layout settle, so that the cell rectangles taken below are the final ones.
    QApplication::processEvents();
    EXPECT_FALSE(box->isVisible());
    // Rows are as high as the drop-down wants to be, so that it fits over a cell.
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), box->sizeHint().height());

    // A field cell: the drop-down covers it.
    QRect cell = grid->visualRect(grid->model()->index(2, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(box->isVisible());
    // The drop-down is moved one pixel right and down and is one pixel larger each way: a cell at
    // (0, 48) of 120 x 24 gives a box at (1, 49) of 121 x 25.
    EXPECT_EQ(box->geometry(), QRect(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1));
    EXPECT_EQ(box->currentText(), QStringLiteral("Описание"));
    EXPECT_EQ(box->count(), 11);

    // Leaving the drop-down hides it and changes nothing.
    QApplication::setActiveWindow(f.window.get());
    box->setFocus();
    QApplication::processEvents();
    f.Find<QLineEdit>("NumTov")->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("Описание"));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(box->isVisible());
    // Index 4 is the fifth field, "Количество". Setting the index does not emit activated(), so
    // the next line sends the signal that a user's pick would.
    box->setCurrentIndex(4);
    Q_EMIT box->activated(4);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("Количество"));

    // A column-number cell is typed into; the drop-down stays away.
    QRect number = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, number.center());
    EXPECT_FALSE(box->isVisible());
    grid->item(2, 1)->setText("7");
    f.window->close();
    // The first digit of the key is the grid column and the rest the row counted from 1. Row index
    // 2 gives Correspondence03 for the field name and Correspondence13 for the column number, and
    // the eleventh field name is Correspondence011.
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "Correspondence03"), "Количество");
    EXPECT_EQ(f.Stored("Common_Osnovnoy", "Correspondence13"), "7");
}

TEST(MainWindow, ASecondStartRestoresAVisibleWindowAndLeavesAHiddenOne) {
    WindowFixture f;
    f.window->showMinimized();
    QApplication::processEvents();
    f.window->BringToFront();
    EXPECT_FALSE(f.window->isMinimized());
    EXPECT_TRUE(f.window->isVisible());
    f.window->hide();  // as in the notification area
    f.window->BringToFront();
    EXPECT_FALSE(f.window->isVisible());
    // Both requests are counted, including the one that left the hidden window as it was.
    EXPECT_EQ(f.window->RaiseRequests(), 2);
}

TEST(MainWindow, AboutWindowComesFromTheHelpMenu) {
    WindowFixture f;
    QString title;
    // N3Click() does not return until the dialog closes. The timer is started first and fires
    // inside the dialog's own event loop, where it reads the label and presses the button. The
    // text is copied out because the dialog may be gone afterwards, and an empty title would mean
    // that the timer never got that far.
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), QStringLiteral("О программе"));
        title = about->findChild<QLabel*>("Label1")->text();
        about->findChild<QPushButton*>("Button1")->click();
    });
    f.window->N3Click();
    EXPECT_EQ(title, QStringLiteral("Kestrel Orvalis"));
}

TEST(MainWindow, UrlDialogDropsThePrefixesAndPutsHttpBack) {
    WindowFixture f;
    auto* input = f.Find<QLineEdit>("IFile");
    input->setText("HTTPS://shop.example/yml.php?x=1");
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("URL файла Яндекс.Маркет"));
        auto* edit = dialog->findChild<QLineEdit*>("eYMLFile");
        shown = edit->text();
        edit->setText("shop.example/other.xml");
        dialog->accept();
    });
    f.window->N6Click();
    EXPECT_EQ(shown, QStringLiteral("shop.example/yml.php?x=1"));
    EXPECT_EQ(input->text(), QStringLiteral("http://shop.example/other.xml"));

    QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });
    f.window->N6Click();  // cancelled: the input stays
    EXPECT_EQ(input->text(), QStringLiteral("http://shop.example/other.xml"));
}

TEST(MainWindow, AStoredPasswordThatDoesNotDecodeReadsEmpty) {
    // The two passwords treat text that was not scrambled differently: the FTP password reads as
    // empty, while the catalogue password is taken as it stands, since older files hold it in
    // plain text.
    const std::string file = Cp("[Common_Osnovnoy]\r\nVariant=Основной\r\nFtpPassword=not scrambled\r\n"
                                "PassYML=old-plain\r\n");
    WindowFixture f(file);
    EXPECT_EQ(f.Find<QLineEdit>("pFtpPassword")->text(), QString());
    EXPECT_EQ(f.Find<QLineEdit>("PPassYML")->text(), QStringLiteral("old-plain"));
    f.Find<QLineEdit>("pFtpPassword")->setText("s3cret");
    f.window->close();
    const std::string stored = f.Stored("Common_Osnovnoy", "FtpPassword");
    EXPECT_NE(stored, "s3cret");
    // Decoding the stored text must give the typed password back; differing from it would not be
    // enough.
    EXPECT_EQ(ReadFtpPasswordText(stored), "s3cret");
    EXPECT_EQ(testsupport::ReadFile(f.settingsFile()).find("s3cret"), std::string::npos);
    // This password was not edited, yet closing has to rewrite it scrambled, so the plain text
    // disappears from the file.
    EXPECT_EQ(testsupport::ReadFile(f.settingsFile()).find("old-plain"), std::string::npos);
}

// A settings file of the older single-variant layout, written on Windows,
// lying beside the program.
TEST(MainWindow, OlderFileBesideTheProgramMovesInAndKeepsItsBytes) {
    testsupport::TempDir home;
    const fs::path program = home / "program";
    fs::create_directories(program);
    // Taken as raw bytes, because the comparison at the end is byte for byte and in the file's own
    // encoding.
    const std::string legacy =
        testsupport::ReadFile(testsupport::SourceDir() / "kestrel/core/settings/testdata/legacy.ini");
    testsupport::WriteFile(program / "OrvalisSQLFiles.ini", legacy);

    // The start-up step runs before any window exists. It moves the file from the program's folder
    // to the data folder, so the old place must be empty afterwards.
    StartupFiles files = PrepareStartupFiles(home / "appdata", program);
    ASSERT_TRUE(files.settingsFileExists);
    EXPECT_FALSE(fs::exists(program / "OrvalisSQLFiles.ini"));
    {
        TFormMain window(files.dataFolder, files.settingsFile);
        window.show();
        EXPECT_EQ(window.findChild<QComboBox*>("cbVerSetting")->currentText(), QStringLiteral("Основной"));
        EXPECT_EQ(window.findChild<QLineEdit*>("IFile")->text(), QStringLiteral("C:\\Прайсы\\прайс № 1.xls"));
        EXPECT_EQ(window.findChild<QLineEdit*>("NumTov")->text(), QStringLiteral("50"));
        EXPECT_TRUE(window.findChild<QRadioButton*>("rbImportOrder")->isChecked());
        EXPECT_TRUE(window.findChild<QRadioButton*>("fUpdateTov")->isChecked());
        window.SelectOptionPage(3);  // visiting the picture page changes nothing by itself
        window.SelectOptionPage(0);
        window.close();
    }

    // Every key line of the old sections comes back byte for byte.
    auto keyLines = [](const std::string& bytes, const std::string& section) {
        // Maps each key to its whole line, so the spelling of the key and the spacing are compared
        // along with the value.
        std::map<std::string, std::string> lines;
        bool inside = false;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = bytes.find("\r\n", pos);
            // A last line without CRLF runs to the end of the text; pos then lies beyond the size
            // and the loop ends.
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(pos, end - pos);
            pos = end + 2;
            if (!line.empty() && line[0] == '[') {
                // The whole header must match, so asking for "Common" does not pick up
                // "[Common_Osnovnoy]".
                inside = line == "[" + section + "]";
                continue;
            }
            std::size_t eq = line.find('=');
            if (inside && eq != std::string::npos) lines[line.substr(0, eq)] = line;
        }
        return lines;
    };
    const std::string after = testsupport::ReadFile(files.settingsFile);
    for (auto [oldName, newName] : {std::pair{"Common", "Common_Osnovnoy"}, std::pair{"Resample", "Resample_Osnovnoy"}}) {
        auto before = keyLines(legacy, oldName);
        auto now = keyLines(after, newName);
        // An empty map would let the loop below pass without comparing anything.
        ASSERT_FALSE(before.empty());
        for (const auto& [key, line] : before) {
            // The catalogue password of an older file is stored scrambled from now on.
            if (key == "PassYML") continue;
            // A key missing from the new file yields an empty string here and so fails. Keys the
            // new file has in addition are accepted, because the loop runs over the old ones.
            EXPECT_EQ(now[key], line) << newName << " " << key;
        }
    }
    platform::ProfileIni ini(files.settingsFile);
    EXPECT_EQ(ReadPassYmlText(ini.ReadString("Common_Osnovnoy", "PassYML", "")), "yml-секрет");
    // The file is in Windows-1251, so the password is converted before the search; the UTF-8 form
    // would not be found even if the plain text were there.
    EXPECT_EQ(after.find(Cp("yml-секрет")), std::string::npos);
    EXPECT_NE(after.find("[Schedule_Osnovnoy]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrel
