#include "kestrel/ui/run_controller.h"
#include "common/ui/qt_text.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <exception>

#include "common/ui/dialogs.h"
#include "common/error_text.h"
#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/run/run_variant.h"
#include "kestrel/core/yml/yml_catalogue.h"
#include "kestrel/core/stage/program_title.h"
#include "kestrel/ui/preview_window.h"

namespace kestrel {

namespace {

// Events run at most this often during a run's loops.
constexpr qint64 kEventInterval = 50;  // ms

RunController* g_working = nullptr;

using Box = common::Dialogs::Box;

using common::Q;

// Message boxes break lines at LF.
QString BoxText(const std::string& s) { return Q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

common::Dialogs& DialogsOf(const RunWindowParts& parts) {
    return parts.dialogs ? *parts.dialogs : common::DesktopDialogs::Instance();
}

}  // namespace

// ---- WindowReporter -----------------------------------------------------------------

WindowReporter::WindowReporter(const RunWindowParts& parts, RunControl* control)
    : window_(parts.window),
      status_(parts.status),
      bar_(parts.bar),
      tray_(parts.tray),
      dialogs_(DialogsOf(parts)),
      control_(control) {
    sinceEvents_.start();
}

void WindowReporter::Error(const std::string& text, const std::string& caption) {
    dialogs_.Message(window_, Box::Critical, Q(caption), BoxText(text));
}

void WindowReporter::Info(const std::string& text, const std::string& caption) {
    dialogs_.Message(window_, Box::Information, Q(caption), BoxText(text));
}

bool WindowReporter::Ask(const std::string& question, const std::string& caption) {
    return dialogs_.Question(window_, Q(caption), BoxText(question));
}

void WindowReporter::Failure(const std::string& text) {
    dialogs_.Message(window_, Box::Critical, QString::fromUtf8(kProgramTitle), BoxText(text));
}

void WindowReporter::Status(const std::string& text) {
    if (status_) status_->setText(Q(text));
}

void WindowReporter::Progress(int position, int maximum) {
    if (control_) control_->SetProgress(position, maximum);
    if (bar_) {
        if (bar_->maximum() != maximum || bar_->minimum() != 0) bar_->setRange(0, maximum);
        bar_->setValue(position);
    }
    LetEventsRun();
}

void WindowReporter::UpFormInfo(const std::string& text) {
    LetEventsRun(true);
    Status(text);
    if (bar_) {
        if (bar_->value() >= bar_->maximum()) {
            bar_->setRange(0, 100);
            bar_->setValue(0);
        }
        bar_->setValue(bar_->value() + 1);
    }
}

void WindowReporter::TrayHint(const std::string& text) {
    if (tray_) tray_->setToolTip(Q(text));
}

void WindowReporter::OpenFolder(const std::filesystem::path& folder) {
    if (!dialogs_.OpenLocal(QString::fromStdString(folder.string())))
        Info("Не удалось открыть каталог " + folder.string() +
                 ": на рабочем столе не найдена программа для просмотра папок.",
             kProgramTitle);
}

void WindowReporter::LetEventsRun(bool now) {
    if (!now && sinceEvents_.elapsed() < kEventInterval) return;
    sinceEvents_.restart();
    ++eventRuns_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- RunController --------------------------------------------------------------------

RunController::RunController(RunWindowParts parts) : parts_(std::move(parts)) {}

RunController::~RunController() {
    if (parts_.window) parts_.window->removeEventFilter(this);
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

bool RunController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parts_.window && event->type() == QEvent::Close && working_) {
        // The run stops at its next row and closes its files; the window
        // closes after it.
        closeRequested_ = true;
        if (control_) control_->RequestStop();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void RunController::Run(const StepChoice& choose) {
    working_ = true;
    SetCommandsEnabled(false);
    QPointer<QWidget> window(parts_.window);
    if (window) window->installEventFilter(this);
    try {
        const KestrelSettings values = parts_.values ? parts_.values() : KestrelSettings{};
        // The run works on the settings read back into its control.
        RunControl control(ReloadVariantForRun(parts_.settingsFile, values.Variant, values));
        control_ = &control;
        struct Detach {
            RunControl*& control;
            ~Detach() { control = nullptr; }
        } detach{control_};
        WindowReporter reporter(parts_, &control);
        PreparationInput input;
        input.mode = RunMode::Interactive;
        input.settings = control.Settings();
        input.clock = &control.Clock();
        // The variant the window loaded, whatever the list shows.
        input.variantPosition = parts_.variantPosition;
        // The run's own steps; the preview shows its grid in the preview
        // window, and an FTP delivery's loader script carries a key of this
        // run's own, which the delivery sends with every call.
        RunSteps steps([window](PreviewGrid& grid) { return ShowPreviewWindow(grid, window); });
        if (choose) choose(steps.hooks);
        input.loaderScript = steps.LoaderScript();
        PrepareVarsAndStart(input, reporter, steps.hooks);
    } catch (const std::exception& e) {
        WindowReporter(parts_, nullptr).Failure(common::ErrorText(e));
    }
    if (window) window->removeEventFilter(this);
    working_ = false;
    SetCommandsEnabled(true);
    if (closeRequested_ && window) {
        QTimer::singleShot(0, window, [window] {
            if (window) window->close();
        });
    }
}

void RunInteractive(const RunWindowParts& parts) {
    if (g_working) return;
    RunController controller(parts);
    g_working = &controller;
    struct Reset {
        ~Reset() { g_working = nullptr; }
    } reset;
    controller.Run();
}

bool InteractiveRunWorking() { return g_working != nullptr; }

}  // namespace kestrel
