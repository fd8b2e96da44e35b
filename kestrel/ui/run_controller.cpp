#include "kestrel/ui/run_controller.h"
#include "common/ui/qt_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QThread>

#include <exception>

#include "common/ui/dialogs.h"
#include "common/ui/window_jobs.h"
#include "common/error_text.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/run/run_variant.h"
#include "kestrel/core/stage/program_title.h"
#include "kestrel/ui/preview_window.h"

namespace kestrel {

namespace {

// The progress bar follows the run's handle this often.
constexpr int kProgressInterval = 50;  // ms

RunController* g_working = nullptr;

using Box = common::Dialogs::Box;

using common::Q;

// Message boxes break lines at LF.
QString BoxText(const std::string& s) { return Q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

common::Dialogs& DialogsOf(const RunWindowParts& parts) {
    return parts.dialogs ? *parts.dialogs : common::DesktopDialogs::Instance();
}

}  // namespace

// ---- WindowBoxes --------------------------------------------------------------------

WindowBoxes::WindowBoxes(const RunWindowParts& parts)
    : window_(parts.window), status_(parts.status), tray_(parts.tray), dialogs_(DialogsOf(parts)) {}

void WindowBoxes::OnWindowThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // The window's thread runs it (a box's own event loop included) while
    // this thread waits; the window's thread never waits for this one.
    if (common::WindowWork::Job* job = job_) job->Ask(f);
}

void WindowBoxes::Queued(std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    if (common::WindowWork::Job* job = job_) job->Post(std::move(f));
}

void WindowBoxes::Error(const std::string& text, const std::string& caption) {
    OnWindowThread([&] { dialogs_.Message(window_, Box::Critical, Q(caption), BoxText(text)); });
}

void WindowBoxes::Info(const std::string& text, const std::string& caption) {
    OnWindowThread([&] { dialogs_.Message(window_, Box::Information, Q(caption), BoxText(text)); });
}

bool WindowBoxes::Ask(const std::string& question, const std::string& caption) {
    bool yes = false;
    OnWindowThread([&] { yes = dialogs_.Question(window_, Q(caption), BoxText(question)); });
    return yes;
}

void WindowBoxes::Failure(const std::string& text) {
    OnWindowThread(
        [&] { dialogs_.Message(window_, Box::Critical, QString::fromUtf8(kProgramTitle), BoxText(text)); });
}

void WindowBoxes::OpenFolder(const std::filesystem::path& folder) {
    OnWindowThread([&] {
        if (dialogs_.OpenLocal(QString::fromStdString(folder.string()))) return;
        dialogs_.Message(window_, Box::Information, QString::fromUtf8(kProgramTitle),
                         BoxText("Не удалось открыть каталог " + folder.string() +
                                 ": на рабочем столе не найдена программа для просмотра папок."));
    });
}

void WindowBoxes::Status(const std::string& text) {
    Queued([this, text = Q(text)] {
        if (status_) status_->setText(text);
    });
}

void WindowBoxes::Progress(int, int) {}

void WindowBoxes::TrayHint(const std::string& text) {
    Queued([this, text = Q(text)] {
        if (tray_) tray_->setToolTip(text);
    });
}

bool WindowBoxes::ShowPreview(PreviewGrid& grid) {
    bool confirmed = false;
    OnWindowThread([&] { confirmed = ShowPreviewWindow(grid, window_); });
    return confirmed;
}

void ShowRunProgress(QProgressBar* bar, RunControl::Progress progress) {
    if (!bar) return;
    if (bar->maximum() != progress.maximum || bar->minimum() != 0) bar->setRange(0, progress.maximum);
    if (bar->value() != progress.position) bar->setValue(progress.position);
}

// ---- RunController --------------------------------------------------------------------

RunController::RunController(RunWindowParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    progressTimer_.setInterval(kProgressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
    // Closing the window while the run works: the run stops at its next check
    // and drops its unfinished files; the window says so and closes after it.
    jobs_ = std::make_unique<common::WindowJobs>(parts_.window, [status = QPointer<QLabel>(parts_.status)] {
        if (status) status->setText(QStringLiteral("Остановка выполнения..."));
    });
}

RunController::~RunController() {
    // The window goes while the run works: the run stops, what it would still
    // show is dropped, and this waits for its end.
    jobs_.reset();
    if (g_working == this) g_working = nullptr;
}

void RunController::SetCommandsEnabled(bool enabled) {
    if (!enabled) {
        // Each command gets back the state it had (the window's own rules
        // decide some of them, such as deleting the last variant).
        disabled_.clear();
        for (QWidget* w : parts_.commands) {
            if (!w || !w->isEnabled()) continue;
            w->setEnabled(false);
            disabled_.push_back(w);
        }
        return;
    }
    for (const QPointer<QWidget>& w : disabled_)
        if (w) w->setEnabled(true);
    disabled_.clear();
}

void RunController::ShowProgress() {
    if (control_) ShowRunProgress(parts_.bar, control_->CurrentProgress());
}

void RunController::Start(const StepChoice& choose) {
    if (working_) return;
    working_ = true;
    SetCommandsEnabled(false);
    try {
        const KestrelSettings values = parts_.values ? parts_.values() : KestrelSettings{};
        PreparationInput input;
        input.mode = RunMode::Interactive;
        // The run works on the settings read back into its handle.
        input.settings = ReloadVariantForRun(parts_.settingsFile, values.Variant, values);
        // The variant the window loaded, whatever the list shows.
        input.variantPosition = parts_.variantPosition;
        input.dataFolder = parts_.dataFolder;
        input.settingsFile = parts_.settingsFile;
        boxes_ = std::make_unique<WindowBoxes>(parts_);
        // The run's own steps; the preview shows its grid in the preview
        // window, and an FTP delivery's loader script carries a key of this
        // run's own, which the delivery sends with every call.
        steps_ = std::make_unique<RunSteps>(
            [boxes = boxes_.get()](PreviewGrid& grid) { return boxes->ShowPreview(grid); });
        if (choose) choose(steps_->hooks);
        input.loaderScript = steps_->LoaderScript();
        control_ = std::make_unique<RunControl>(std::move(input), std::make_shared<BoxPresenter>(*boxes_));
    } catch (const std::exception& e) {
        WindowBoxes(parts_).Failure(common::ErrorText(e));
        Finish();
        return;
    }
    progressTimer_.start();
    jobs_->Start(
        [this](common::WindowWork::Job& job) {
            boxes_->Attach(&job);
            Work();
            boxes_->Attach(nullptr);  // the job's calls end with it
        },
        [this] { Finish(); }, control_->StopSource());
}

void RunController::Work() {
    RunControl& run = *control_;
    try {
        PrepareVarsAndStart(run, steps_->hooks, parts_.claims ? *parts_.claims : RunClaims::Process());
    } catch (const std::exception& e) {
        run.Reporter().Failed(common::ErrorText(e));
    } catch (...) {
        run.Reporter().Failed("Неизвестная ошибка");
    }
    run.MarkDone();
}

void RunController::Finish() {
    progressTimer_.stop();
    ShowProgress();
    // The stage the run was in is over.
    if (parts_.status) parts_.status->clear();
    working_ = false;
    SetCommandsEnabled(true);
    if (g_working == this) g_working = nullptr;
    if (parts_.ended) parts_.ended();
    // A close that waited for the run closes the window now (common::WindowJobs).
    if (disposeWhenEnded_) deleteLater();
}

void RunInteractive(const RunWindowParts& parts, const StepChoice& choose) {
    if (g_working) return;
    auto* controller = new RunController(parts, parts.window);
    controller->DisposeWhenEnded();
    g_working = controller;
    controller->Start(choose);
}

bool InteractiveRunWorking() { return g_working != nullptr; }

RunControl* InteractiveRunControl() { return g_working ? g_working->Control() : nullptr; }

void EndInteractiveRunOf(QWidget* window) {
    if (g_working && g_working->parent() == window) delete g_working;
}

}  // namespace kestrel
