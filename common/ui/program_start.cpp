/*
 * Sets up the application, its data folder and its single-instance lock, then runs its event loop.
 * StartProgram goes in that order and returns early once a spec needs no more. An exitCode in its
 * result tells the caller to end: 1 when the folders failed, 0 when another instance holds the
 * lock.
 */
#include "common/ui/program_start.h"

#include "common/error_text.h"
#include "common/ui/dialogs.h"
#include "common/ui/russian_translations.h"
#include "platform/files/folders.h"
#include "common/ui/terminate_signals.h"

namespace common {

void ShowStartError(const ProgramSpec& spec, Dialogs& dialogs, const QString& what, const std::exception& error) {
    dialogs.Message(nullptr, Dialogs::Box::Critical, spec.errorCaption,
                    what + QLatin1Char('\n') + QString::fromStdString(ErrorText(error)));
}

StartedProgram StartProgram(QApplication& app, const ProgramSpec& spec, Dialogs& dialogs) {
    // The title only: a display name would be added to every caption.
    app.setApplicationName(spec.title);
    if (!spec.icon.isNull()) app.setWindowIcon(spec.icon);
    app.setQuitOnLastWindowClosed(!spec.staysInTray);
    LoadRussianTranslations(app);

    StartedProgram started;
    // Returns before the lock is considered, so an instanceName has no effect without a
    // dataFolder.
    if (!spec.dataFolder) return started;
    std::filesystem::path lockFolder;
    try {
        started.dataFolder = spec.dataFolder();
        lockFolder = platform::PrivateTempFolder();
    } catch (const std::exception& e) {
        ShowStartError(spec, dialogs, QStringLiteral("Не удалось подготовить папку данных программы:"), e);
        started.exitCode = 1;
        return started;
    }
    if (spec.instanceName.isEmpty()) return started;

    // A second start ends here, before any window of its own exists.
    const bool raises = spec.secondStart == ProgramSpec::SecondStart::RaisesFirst;
    // The key is the data folder's path, so the same program may run once for each folder.
    started.instance = std::make_unique<SingleInstance>(lockFolder, spec.instanceName,
                                                        QString::fromStdString(started.dataFolder.string()));
    if (!started.instance->TryBecomeFirst(raises)) {
        if (raises)
            started.instance->NotifyRunning();
        else
            dialogs.Message(nullptr, Dialogs::Box::Critical, spec.errorCaption, spec.refusedText);
        // Dropped only after NotifyRunning has used it; the caller then gets a null instance along
        // with the exit code.
        started.instance.reset();
        started.exitCode = 0;
    }
    return started;
}

int RunEventLoop(QApplication& app, const std::function<void()>& onTerminate) {
    if (!onTerminate) return app.exec();
    // Outlives the event loop and is destroyed only after RestoreTerminateSignals has run.
    QObject owner;
    OnTerminateSignals(owner, onTerminate);
    const int rc = app.exec();
    RestoreTerminateSignals();
    return rc;
}

}  // namespace common
