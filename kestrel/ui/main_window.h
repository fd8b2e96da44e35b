// The wizard's main window (laid out in main_window.ui): the variant bar, the
// five option pages chosen in the option tree, the bottom bar with
// "Выполнить" and "Закрыть", the scheduler's timer and the notification-area
// icon.
//
// The window holds the settings of the variant it shows (Settings()) and
// copies them to and from its controls through one binding table; the rules
// of the pages come from kestrel/core (input_kind.h, page_rules.h), the file
// work from settings.h.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/steps/run_steps.h"
#include "kestrel/core/scheduler/scheduled_run.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_variants.h"
#include "kestrel/core/scheduler/task_list.h"
#include "kestrel/core/stage/program_title.h"
#include "kestrel/ui/run_controller.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QMenu;
class QRadioButton;
class QSystemTrayIcon;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class TFormMain;
}

namespace common {
class Dialogs;
class TFormAbout;
class TFormContent;
}  // namespace common

namespace kestrel {

inline constexpr char kMainWindowCaption[] = " Kestrel Orvalis 2.0";

// The filters of the price-list dialog and of the logo dialog: "all
// supported" first, then each with its pattern once.
QStringList InputFileFilters();
QStringList LogoFileFilters();

class TFormMain : public QWidget {
    Q_OBJECT
public:
    // The start-up's files (data folder, settings file) are ready; the window
    // loads the first variant of the settings file, or the defaults.
    // Messages, questions, balloons and the desktop's programs go through
    // dialogs (none: the desktop's own).
    TFormMain(std::filesystem::path dataFolder, std::filesystem::path settingsFile,
              common::Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The option tree's pages, in the order of the tree and of its page stack.
    enum OptionPage : int { kMainPage, kPathsPage, kParametersPage, kPicturesPage, kSchedulePage };

    const KestrelSettings& Settings() const { return settings_; }
    int CurrentOptionPage() const { return currentOptionPage_; }
    int CurrentVariantIndex() const { return currentVariantIndex_; }
    const std::filesystem::path& DataFolder() const { return dataFolder_; }
    const std::filesystem::path& SettingsFile() const { return settingsFile_; }
    // The text of the last failed settings write, empty when all went well.
    const QString& LastWriteError() const { return lastWriteError_; }
    // How often a second start asked this window to come forward.
    int RaiseRequests() const { return raiseRequests_; }

    // What the controls show, as settings values: the "Common_" and "Schedule_"
    // keys from the controls, Variant from the selected list entry (empty when
    // none is selected), the "Resample_" keys from Settings().
    KestrelSettings ValuesFromControls() const;

    // Copies one section kind of the settings into the controls ("Common",
    // "Resample", "Schedule"; recognised by the first letters, any case).
    void AfterReadINI(const QString& sectionKind);
    // Settings to the picture page's controls, and back.
    void ImportOpts();
    void ExportOpts();
    // Enables the delivery-dependent controls.
    void showopt();
    // Adapts the pages to the kind of input that IFile names.
    void CheckInputFile();
    // Picture page rules.
    void fChBoxConvPictClick();
    void UpdateWatermarkControls();
    void UpdateWatermarkTextControls();
    // Fits AGrid's columns to their text.
    void AutoSizeGridColumns();
    // Selects option page 0..4 through the option tree, as a click would.
    void SelectOptionPage(int index);

    // The variant whose sections the window loaded and writes back.
    const std::string& LoadedVariant() const { return loadedVariant_; }

    // ---- Scheduled runs (page "Автовыполнение") ----
    // The enabled states of the schedule page; switching variants calls it
    // once the new variant is shown.
    void showschedul();
    void btnSchedulStartClick();
    void btnSchedulStopClick();
    // Rebuilds the task list from the settings file.
    void FillTaskList();
    // After a schedule was started or stopped in the file: the settings, the
    // page and the task list read it back.
    void ScheduleStored();
    // Shows the task list: one line per task, its caption and state picture.
    void updatelist();
    // The scheduler's tick (every 500 ms): starts due tasks, clears finished ones.
    void Timer1Timer();
    // "Открыть лог-файл": the log file in the desktop's text editor.
    void BitBtn1Click();
    // The end of a scheduled run, on this thread: its task is marked finished
    // when it is still listed, and the balloon shows at the tray icon when the
    // run ran (not when its checks refused it).
    void TaskFinished(int taskId, bool ran);

    const TaskListModel& Tasks() const { return tasks_; }
    ScheduledRuns& ScheduledRunList() { return *scheduledRuns_; }
    // What runs claim (their variants, folders and stores), shared by the
    // window's run and the scheduled ones.
    RunClaims& Claims() { return claims_; }
    std::filesystem::path LogFile() const;
    // The clock of the scheduler and of scheduled runs (tests set one).
    void SetClock(const platform::Clock& clock);
    // The steps scheduled runs are given; they must bear several runs at once.
    void SetScheduledSteps(StepChoice choose) { scheduledSteps_ = std::move(choose); }
    // What an interactive run needs of this window.
    RunWindowParts RunParts();

public Q_SLOTS:
    // The variant drop-down and its buttons.
    void cbVerSettingChange(int index);
    void btnAddSetClick();
    void btnEditSetClick();
    void btnDelSetClick();

    void BtnExecClick();
    void BtnCloseClick();
    void J1Click();   // tray menu "Открыть форму программы"
    void N5Click();   // tray menu "Выход"
    void N1Click();   // help menu "Содержание"
    void N3Click();   // help menu "О программе"
    void K1Click();   // input menu "Локальный файл"
    void N6Click();   // input menu "URL файла Яндекс.Маркет"
    void InputPFolderClick();
    void BtnOutFolderClick();
    void BtnInputLogoClick();
    // A second start of the program asks the running one to come forward.
    void BringToFront();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form, and what it cannot hold.
    void SetUpControls();
    void BuildTray();
    void ConnectHandlers();

    void FormCreate();
    void FormShow();
    void FormClose();
    // Stores the page being left; false when the picture template is refused
    // and the picture page must stay.
    bool tvOptionChanging(int leaving);
    void tvOptionChange(int index);
    void OnOptionNodeChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void cbSiteOrvalisClick();
    void fNewTovClick();
    void AGridSelectCell(int row, int column);
    void HCboxChange(int index);
    void HCboxExit();
    void ShowMessage(const QString& text);
    // The variant commands (main_window_variants.cpp).
    void ConnectVariantCommands();
    std::vector<std::string> VariantNames() const;
    // Shows what a variant command left: the list, its current entry and the
    // loaded settings; says why when it did nothing.
    void AfterVariantCommand(const SettingsVariants& variants, const SettingsVariants::Result& result);
    void ShowWarning(const QString& text);
    // Starts a due task (the tick's part of the run preparation).
    TaskListModel::StartAnswer StartScheduledTask(const ScheduledTask& task);
    // The section suffix of the variant the window shows.
    std::string ShownSuffix() const;
    int VariantPositionOf(const std::string& suffix) const;
    void FillFontList();
    // The controls as the window starts: every command available, the page
    // rules applied, the scheduler's task list filled and its timer running.
    void ShowStartControls();
    // The picture settings to the controls: the bound fields of parts, then
    // the font, colour, transparency and placement.
    void ResampleToControls(int parts);
    std::string SelectedVariantName() const;

    // The copying between the controls and the settings: one table, each row
    // a control, the field it shows and the copies that take it.
    enum : int {
        kCommonPart = 1,        // the "Common_" section
        kResamplePart = 2,      // the "Resample_" section
        kSchedulePart = 4,      // the "Schedule_" section
        kPicturePagePart = 8,   // the picture page's copy into Settings() and back
    };
    struct FieldBinding {
        int parts;
        QWidget* control;  // a line edit or drop-down (text), or a button (tick)
        std::string KestrelSettings::*text;
        bool KestrelSettings::*tick;
    };
    struct PairBinding {
        int parts;
        QButtonGroup* group;
        QRadioButton* first;
        QRadioButton* second;
        bool KestrelSettings::*firstTick;   // none: the opposite of secondTick
        bool KestrelSettings::*secondTick;  // none: the opposite of firstTick
    };
    void BindSettings();
    void ToControls(int parts, const KestrelSettings& s);
    void FromControls(int parts, KestrelSettings& s) const;
    bool WriteVariantSections(bool common, bool resample, bool schedule);

    std::filesystem::path dataFolder_;
    std::filesystem::path settingsFile_;
    KestrelSettings settings_;
    int currentVariantIndex_ = 0;
    int currentOptionPage_ = 0;
    bool closeHandled_ = false;
    std::string loadedVariant_;
    // The user picked a font colour: until then the stored text stays, also
    // one that names no colour this program knows.
    bool fontColourPicked_ = false;
    int raiseRequests_ = 0;
    QString lastWriteError_;
    common::Dialogs& dialogs_;
    // The binding table (BindSettings).
    std::vector<FieldBinding> fields_;
    std::vector<PairBinding> pairs_;
    // Scheduled runs.
    TaskListModel tasks_;
    const platform::Clock* clock_ = &platform::SystemClock::Instance();
    std::shared_ptr<RunLog> runLog_;
    RunClaims& claims_ = RunClaims::Process();
    std::unique_ptr<ScheduledRuns> scheduledRuns_;
    StepChoice scheduledSteps_;
    bool tickFlag_ = false;
    bool inTick_ = false;
    // Date parts the time pickers do not show, and the time part of the date
    // picker, kept so that what was stored comes back as it was.
    platform::DateTime timeSetHidden_, timerSetHidden_, dateSetHidden_;

    // The controls of the form (main_window.ui), by their object names.
    std::unique_ptr<Ui::TFormMain> ui_;
    QRadioButton* placement_[5] = {};  // "RadioButton1".."RadioButton5"
    QCheckBox* days_[7] = {};          // "d1".."d7", Sunday first
    QComboBox* HCbox = nullptr;        // the field picker over the column map
    QMenu* inputMenu_ = nullptr;
    QAction* urlAction_ = nullptr;     // "URL файла Яндекс.Маркет" (N6)
    QMenu* helpMenu_ = nullptr;
    // Scheduler timer and tray.
    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* trayMenu_ = nullptr;
    // Windows the main window owns.
    common::TFormAbout* FormAbout = nullptr;
    common::TFormContent* FormContent = nullptr;
};

}  // namespace kestrel
