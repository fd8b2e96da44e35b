#include "monitor/ui/program.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLockFile>
#include <QMessageBox>


#include "common/ui/program_start.h"
#include "common/ui/terminate_signals.h"
#include "monitor/core/settings.h"
#include "monitor/ui/icon.h"
#include "monitor/ui/main_window.h"
#include "platform/files/folders.h"

namespace monitor {

namespace {

void ShowError(const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), text); }

}  // namespace

std::unique_ptr<QLockFile> LockSingleInstance(const std::filesystem::path& lockFolder,
                                              const std::filesystem::path& dataFolder) {
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(dataFolder.string()),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    auto lock = std::make_unique<QLockFile>(
        QString::fromStdString((lockFolder / ("monitor-" + key.toStdString() + ".lock")).string()));
    lock->setStaleLockTime(0);  // stale only when its process is gone
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

int RunMonitor(QApplication& app) {
    InitMonitorResources();
    common::PrepareApplication(app, QStringLiteral("monitor"), MonitorIcon());
    const auto folders = common::PrepareProgramFolders([] { return StartupDataFolder(); }, &ShowError);
    if (!folders) return 1;
    const std::filesystem::path& dataFolder = folders->data;

    // One monitor per user and data folder: a second start says so and ends
    // before any window or poll exists.
    const auto lock = LockSingleInstance(folders->lock, dataFolder);
    if (!lock) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), QString::fromUtf8(kAlreadyRunning));
        return 0;
    }

    TfrmMain window({dataFolder, dataFolder / kSettingsFileName});
    QObject owner;
    common::OnTerminateSignals(owner, [&window] { window.N5Click(); });
    window.show();
    const int rc = app.exec();
    common::RestoreTerminateSignals();
    return rc;
}

}  // namespace monitor
