// The interactive run in the main window: "Выполнить" hands over here. The
// run works on the window's thread; its reporter shows message boxes, the
// status text and the progress bar, and lets the window's events run every
// ~50 ms so that it repaints and can be closed meanwhile. While it works,
// "Выполнить" and the variant commands are disabled; closing the window asks
// the run to stop at its next row and closes the window once it has.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "kestrel/core/reporter.h"
#include "kestrel/core/run_hooks.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace kestrel {

class TFormMain;

// What the run's message boxes answer; tests put a recorder here.
enum class RunDialogKind { Error, Info, Question, Failure };
using RunDialogs = std::function<bool(RunDialogKind kind, const QString& caption, const QString& text)>;
// Replaces the message boxes of every interactive run (an empty function puts
// the boxes back). Returns the previous one.
RunDialogs SetRunDialogs(RunDialogs dialogs);
// Replaces the desktop's file manager (tests).
using FolderOpener = std::function<void(const QString& folder)>;
FolderOpener SetFolderOpener(FolderOpener opener);

// The reporter of an interactive run.
class WindowReporter : public RunReporter {
public:
    WindowReporter(QWidget* window, QLabel* status, QProgressBar* bar);

    void Error(const std::string& text, const std::string& caption) override;
    void Info(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& question, const std::string& caption) override;
    void Failure(const std::string& text) override;
    void Status(const std::string& text) override;
    void Progress(int position, int maximum) override;
    void UpFormInfo(const std::string& text) override;
    void TrayHint(const std::string& text) override;
    void OpenFolder(const std::filesystem::path& folder) override;
    bool ShouldStop() const override { return stop_; }

    void RequestStop() { stop_ = true; }
    // Lets pending events run when ~50 ms passed since they last did.
    void LetEventsRun(bool now = false);
    int EventRuns() const { return eventRuns_; }

private:
    bool Show(RunDialogKind kind, const std::string& caption, const std::string& text);

    QPointer<QWidget> window_;
    QPointer<QLabel> status_;
    QPointer<QProgressBar> bar_;
    QElapsedTimer sinceEvents_;
    int eventRuns_ = 0;
    bool stop_ = false;
};

// One interactive run of the window's current variant: settings saved and read
// back, checked, the folders prepared, and the run itself.
class RunController : public QObject {
public:
    explicit RunController(TFormMain& window);
    ~RunController() override;

    void Run(const RunHooks& hooks = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCommandsEnabled(bool enabled);

    TFormMain& window_;
    std::vector<QPointer<QWidget>> disabled_;  // commands disabled for the run
    WindowReporter* reporter_ = nullptr;
    bool closeRequested_ = false;
};

// "Выполнить": runs the window's current variant, unless a run is working.
void RunInteractive(TFormMain& window);
// True while an interactive run works.
bool InteractiveRunWorking();

}  // namespace kestrel
