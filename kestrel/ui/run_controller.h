// The interactive run in the main window: "Выполнить" hands over here. The run
// works on a worker thread of its own with the same kind of handle as a
// scheduled run (RunControl); its presenter (BoxPresenter) shows its events
// through WindowBoxes. Boxes, questions, the preview and "open folder" are
// blocking calls from the worker to the window's thread; status texts and the
// tray hint are queued ones; the progress bar is read from the handle by a
// timer of the window's thread. The window's thread never waits for the
// worker (but at the window's destruction), so the window repaints and
// answers while the run works, and nothing in a run lets events run by hand.
//
// While the run works, "Выполнить" and the variant commands are disabled and a
// second start is ignored; closing the window asks the run (its handle's stop
// source) to stop and closes the window once the run has ended.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "kestrel/core/run/run_claims.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/steps/run_steps.h"

class QLabel;
class QProgressBar;
class QSystemTrayIcon;
class QWidget;

namespace common {
class Dialogs;
}

namespace kestrel {

class PreviewGrid;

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
    std::filesystem::path dataFolder;
    std::filesystem::path settingsFile;
    // What the controls show (Variant: the variant the window loaded).
    std::function<KestrelSettings()> values;
    // The loaded variant's position in the variant list.
    int variantPosition = 0;
    // Where the run claims what it can destroy; none: the process's registry.
    RunClaims* claims = nullptr;
    // Called on the window's thread once the run has ended.
    std::function<void()> ended;
};

// What the window shows of a run. It lives on the window's thread; the run's
// worker calls it. Boxes, questions, "open folder" and the preview wait for
// the window's thread (a call made on that thread runs at once); status texts
// and the tray hint are queued. The progress bar is not driven from here: the
// controller's timer reads it from the run's handle.
class WindowBoxes : public QObject, public RunBoxes {
public:
    explicit WindowBoxes(const RunWindowParts& parts);

    void Error(const std::string& text, const std::string& caption) override;
    void Info(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& question, const std::string& caption) override;
    void Failure(const std::string& text) override;
    void OpenFolder(const std::filesystem::path& folder) override;
    void Status(const std::string& text) override;
    void Progress(int position, int maximum) override;
    void TrayHint(const std::string& text) override;
    // Shows the preview's grid modally; true for "ОК".
    bool ShowPreview(PreviewGrid& grid);

    // The window goes away: from now on nothing more is shown, and a call
    // waiting for the window's thread returns at once when its request is
    // dropped (DropWaiting): no to a question, the preview not confirmed.
    void Close() noexcept { closing_ = true; }
    void DropWaiting();

private:
    // Runs f on the window's thread and waits for it; nothing once closing.
    void OnWindowThread(const std::function<void()>& f);
    void Queued(std::function<void()> f);

    QPointer<QWidget> window_;
    QPointer<QLabel> status_;
    QPointer<QSystemTrayIcon> tray_;
    common::Dialogs& dialogs_;
    std::atomic<bool> closing_{false};
};

// Shows a run's progress on the bar: the position out of the maximum.
void ShowRunProgress(QProgressBar* bar, RunControl::Progress progress);

// One interactive run of the window's current variant: the settings saved and
// read back into the run's handle (on the window's thread, which owns the
// settings file), then the checks, the folders and the run itself on the
// worker thread.
class RunController : public QObject {
public:
    explicit RunController(RunWindowParts parts, QObject* parent = nullptr);
    // A run still working is asked to stop and waited for (the program ends).
    ~RunController() override;

    // Starts the run with the program's own steps, some replaced by `choose`
    // (tests), and returns.
    void Start(const StepChoice& choose = {});
    // True from Start until the end has been handled on the window's thread.
    bool Working() const { return working_; }
    // The run's handle, while it works.
    RunControl* Control() const { return control_.get(); }
    // Deletes the controller (later) once its run has ended.
    void DisposeWhenEnded() { disposeWhenEnded_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Work();     // the worker's body
    void Finish();   // the end, on the window's thread
    void ShowProgress();
    void SetCommandsEnabled(bool enabled);

    RunWindowParts parts_;
    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> disabled_;  // commands disabled for the run
    std::unique_ptr<WindowBoxes> boxes_;
    std::unique_ptr<RunSteps> steps_;
    std::unique_ptr<RunControl> control_;
    QTimer progressTimer_;
    std::jthread worker_;
    bool working_ = false;
    bool closeRequested_ = false;
    bool disposeWhenEnded_ = false;
};

// "Выполнить": starts a run of the window's current variant, unless a run is
// working (then nothing happens), and returns at once. `choose` replaces some
// of the program's steps (tests).
void RunInteractive(const RunWindowParts& parts, const StepChoice& choose = {});
// True while an interactive run works (from its start until its end has been
// handled on the window's thread).
bool InteractiveRunWorking();
// The handle of the interactive run that works, or none.
RunControl* InteractiveRunControl();
// Ends the interactive run of the window, when one works: asks it to stop and
// waits for its end (the window goes away).
void EndInteractiveRunOf(QWidget* window);

}  // namespace kestrel
