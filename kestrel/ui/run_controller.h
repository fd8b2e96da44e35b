// The interactive run in the main window: "Выполнить" hands over here. The run
// is a job of the window's work (common::WindowJobs) with the same kind of
// handle as a scheduled run (RunControl), whose stop source is the job's stop;
// its presenter (BoxPresenter) shows its events through WindowBoxes. Boxes,
// questions, the preview and "open folder" are blocking calls of the job to
// the window's thread; status texts and the tray hint are queued ones; the
// progress bar is read from the handle by a timer of the window's thread. The
// window's thread never waits for the run (but at the window's destruction),
// so the window repaints and answers while the run works.
//
// While the run works, "Выполнить" and the variant commands are disabled and a
// second start is ignored; closing the window stops the run (a box or question
// it waits for is dropped, a question answered "no"), shows that it waits, and
// closes the window once the run has ended.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/window_work/window_work.h"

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
class WindowJobs;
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
// job calls it once attached. Boxes, questions, "open folder" and the preview
// wait for the window's thread (a call made on that thread runs at once);
// status texts and the tray hint are queued. Once the window closes, the job's
// calls are dropped: nothing more is shown, a question is answered no, the
// preview not confirmed. The progress bar is not driven from here: the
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

    // The job whose calls these are (its worker thread, before the run).
    void Attach(common::WindowWork::Job* job) noexcept { job_ = job; }

private:
    // Runs f on the window's thread and waits for it; nothing once dropped.
    void OnWindowThread(const std::function<void()>& f);
    void Queued(std::function<void()> f);

    QPointer<QWidget> window_;
    QPointer<QLabel> status_;
    QPointer<QSystemTrayIcon> tray_;
    common::Dialogs& dialogs_;
    std::atomic<common::WindowWork::Job*> job_{nullptr};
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

private:
    void Work();     // the job's body
    void Finish();   // the end, on the window's thread
    void ShowProgress();
    void SetCommandsEnabled(bool enabled);

    RunWindowParts parts_;
    std::vector<QPointer<QWidget>> disabled_;  // commands disabled for the run
    std::unique_ptr<WindowBoxes> boxes_;
    std::unique_ptr<RunSteps> steps_;
    std::unique_ptr<RunControl> control_;
    QTimer progressTimer_;
    std::unique_ptr<common::WindowJobs> jobs_;  // the run's job; goes first
    bool working_ = false;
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
