#include "kestrel/ui/run_controller.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <exception>

#include "kestrel/core/error_text.h"
#include "kestrel/core/ftp_delivery.h"
#include "kestrel/core/preview_grid.h"
#include "kestrel/core/product_pictures.h"
#include "kestrel/core/run_start.h"
#include "kestrel/core/run_variant.h"
#include "kestrel/core/yml_catalogue.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/preview_window.h"

namespace kestrel {

namespace {

// Events run at most this often during a run's loops.
constexpr qint64 kEventInterval = 50;  // ms

RunDialogs& Dialogs() {
    static RunDialogs dialogs;
    return dialogs;
}

FolderOpener& Opener() {
    static FolderOpener opener;
    return opener;
}

RunController* g_working = nullptr;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Message boxes break lines at LF.
QString BoxText(const std::string& s) { return Q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

RunDialogs SetRunDialogs(RunDialogs dialogs) {
    RunDialogs previous = std::move(Dialogs());
    Dialogs() = std::move(dialogs);
    return previous;
}

FolderOpener SetFolderOpener(FolderOpener opener) {
    FolderOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

// ---- WindowReporter -----------------------------------------------------------------

WindowReporter::WindowReporter(QWidget* window, QLabel* status, QProgressBar* bar)
    : window_(window), status_(status), bar_(bar) {
    sinceEvents_.start();
}

bool WindowReporter::Show(RunDialogKind kind, const std::string& caption, const std::string& text) {
    const QString c = Q(caption);
    const QString t = BoxText(text);
    if (Dialogs()) return Dialogs()(kind, c, t);
    switch (kind) {
        case RunDialogKind::Error:
        case RunDialogKind::Failure:
            QMessageBox::critical(window_, c, t);
            return true;
        case RunDialogKind::Info:
            QMessageBox::information(window_, c, t);
            return true;
        case RunDialogKind::Question:
            return QMessageBox::question(window_, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

void WindowReporter::Error(const std::string& text, const std::string& caption) {
    Show(RunDialogKind::Error, caption, text);
}

void WindowReporter::Info(const std::string& text, const std::string& caption) {
    Show(RunDialogKind::Info, caption, text);
}

bool WindowReporter::Ask(const std::string& question, const std::string& caption) {
    return Show(RunDialogKind::Question, caption, question);
}

void WindowReporter::Failure(const std::string& text) {
    Show(RunDialogKind::Failure, kApplicationTitle, text);
}

void WindowReporter::Status(const std::string& text) {
    if (status_) status_->setText(Q(text));
}

void WindowReporter::Progress(int position, int maximum) {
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
    if (!window_) return;
    if (auto* tray = window_->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"))) tray->setToolTip(Q(text));
}

void WindowReporter::OpenFolder(const std::filesystem::path& folder) {
    const QString path = QString::fromStdString(folder.string());
    if (Opener()) {
        Opener()(path);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        Show(RunDialogKind::Info, kApplicationTitle,
             "Не удалось открыть каталог " + folder.string() +
                 ": на рабочем столе не найдена программа для просмотра папок.");
}

void WindowReporter::LetEventsRun(bool now) {
    if (!now && sinceEvents_.elapsed() < kEventInterval) return;
    sinceEvents_.restart();
    ++eventRuns_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- RunController --------------------------------------------------------------------

RunController::RunController(TFormMain& window) : window_(window) {}

RunController::~RunController() {
    window_.removeEventFilter(this);
}

void RunController::SetCommandsEnabled(bool enabled) {
    if (!enabled) {
        // Each command gets back the state it had (the window's own rules
        // decide some of them, such as deleting the last variant).
        disabled_.clear();
        for (const char* name : {"BtnExec", "btnAddSet", "btnEditSet", "btnDelSet", "cbVerSetting"}) {
            QWidget* w = window_.findChild<QWidget*>(QString::fromLatin1(name));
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
    if (watched == &window_ && event->type() == QEvent::Close && reporter_) {
        // The run stops at its next row and closes its files; the window
        // closes after it.
        closeRequested_ = true;
        reporter_->RequestStop();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void RunController::Run(const RunHooks& hooks) {
    WindowReporter reporter(&window_, window_.findChild<QLabel*>(QStringLiteral("lInfo")),
                            window_.findChild<QProgressBar*>(QStringLiteral("PBar")));
    reporter_ = &reporter;
    SetCommandsEnabled(false);
    window_.installEventFilter(this);
    try {
        const KestrelSettings values = window_.ValuesFromControls();
        PreparationInput input;
        input.mode = RunMode::Interactive;
        input.settings = ReloadVariantForRun(window_.SettingsFile(), values.Variant, values);
        // The variant the window loaded, whatever the list shows.
        input.variantPosition = window_.CurrentVariantIndex();
        // The preview window, unless the caller brings its own.
        PreviewGrid preview([this](PreviewGrid& grid) { return ShowPreviewWindow(grid, &window_); });
        // An FTP delivery's loader script carries a key of this run's own,
        // which the delivery sends with every call.
        KeyedDelivery delivery;
        input.loaderScript = delivery.script;
        // The YML catalogue's reader works in the private temporary folder.
        YmlCatalogueReader yml;
        // The picture step: a pool of workers for this run.
        PictureStep pictures;
        RunHooks steps = hooks;
        if (!steps.pictures) steps.pictures = &pictures;
        if (!steps.preview) steps.preview = &preview;
        if (!steps.ftp) steps.ftp = &delivery.ftp;
        if (!steps.yml) steps.yml = &yml;
        PrepareVarsAndStart(input, reporter, steps);
    } catch (const std::exception& e) {
        reporter.Failure(ErrorText(e));
    }
    window_.removeEventFilter(this);
    reporter_ = nullptr;
    SetCommandsEnabled(true);
    if (closeRequested_) {
        QPointer<QWidget> window(&window_);
        QTimer::singleShot(0, &window_, [window] {
            if (window) window->close();
        });
    }
}

void RunInteractive(TFormMain& window) {
    if (g_working) return;
    RunController controller(window);
    g_working = &controller;
    struct Reset {
        ~Reset() { g_working = nullptr; }
    } reset;
    controller.Run();
}

bool InteractiveRunWorking() { return g_working != nullptr; }

}  // namespace kestrel
