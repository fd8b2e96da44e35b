// The interactive run in the main window: "Выполнить" hands over here. The
// run works on the window's thread; its reporter shows message boxes, the
// status text and the progress bar, and lets the window's events run every
// ~50 ms so that it repaints and can be closed meanwhile. While it works,
// "Выполнить" and the variant commands are disabled; closing the window asks
// the run (through its run control) to stop at its next row and closes the
// window once it has.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/steps/run_steps.h"
#include "kestrel/core/settings/settings.h"

class QLabel;
class QProgressBar;
class QSystemTrayIcon;
class QWidget;

namespace common {
class Dialogs;
}

namespace kestrel {

// What an interactive run needs of the window that starts it; the window
// hands these over, the run looks nothing up.
struct RunWindowParts {
    QWidget* window = nullptr;        // the boxes' parent; closing it stops the run
    QLabel* status = nullptr;         // the status text
    QProgressBar* bar = nullptr;      // the progress bar
    QSystemTrayIcon* tray = nullptr;  // its hint follows the run; none without a tray
    // Disabled while the run works; each gets back the state it had.
    std::vector<QWidget*> commands;
    common::Dialogs* dialogs = nullptr;
    std::filesystem::path settingsFile;
    // What the controls show (Variant: the variant the window loaded).
    std::function<KestrelSettings()> values;
    // The loaded variant's position in the variant list.
    int variantPosition = 0;
};

// The reporter of an interactive run. Without a run control the run cannot
// be stopped (a failure shown after the run ended).
class WindowReporter : public RunReporter {
public:
    WindowReporter(const RunWindowParts& parts, RunControl* control);

    void Error(const std::string& text, const std::string& caption) override;
    void Info(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& question, const std::string& caption) override;
    void Failure(const std::string& text) override;
    void Status(const std::string& text) override;
    void Progress(int position, int maximum) override;
    void UpFormInfo(const std::string& text) override;
    void TrayHint(const std::string& text) override;
    void OpenFolder(const std::filesystem::path& folder) override;
    bool ShouldStop() const override { return control_ && control_->StopRequested(); }

    // Lets pending events run when ~50 ms passed since they last did.
    void LetEventsRun(bool now = false);
    int EventRuns() const { return eventRuns_; }

private:
    QPointer<QWidget> window_;
    QPointer<QLabel> status_;
    QPointer<QProgressBar> bar_;
    QPointer<QSystemTrayIcon> tray_;
    common::Dialogs& dialogs_;
    RunControl* control_;
    QElapsedTimer sinceEvents_;
    int eventRuns_ = 0;
};

// One interactive run of the window's current variant: settings saved and read
// back into the run's control, checked, the folders prepared, and the run itself.
class RunController : public QObject {
public:
    explicit RunController(RunWindowParts parts);
    ~RunController() override;

    // Runs with the program's own steps, some replaced by `choose` (tests).
    void Run(const StepChoice& choose = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCommandsEnabled(bool enabled);

    RunWindowParts parts_;
    std::vector<QPointer<QWidget>> disabled_;  // commands disabled for the run
    RunControl* control_ = nullptr;            // while the run works
    bool working_ = false;
    bool closeRequested_ = false;
};

// "Выполнить": runs the window's current variant, unless a run is working.
void RunInteractive(const RunWindowParts& parts);
// True while an interactive run works.
bool InteractiveRunWorking();

}  // namespace kestrel
