#include "kestrel/ui/program.h"

#include "common/ui/program_start.h"
#include "common/ui/terminate_signals.h"
#include "common/error_text.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/startup.h"
#include "kestrel/ui/agreement_window.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/single_instance.h"
#include "platform/files/folders.h"

#include <QApplication>
#include <QMessageBox>


namespace kestrel {

namespace {

void ShowStartError(const QString& text) {
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), text);
}

}  // namespace

int RunKestrel(QApplication& app) {
    InitKestrelResources();
    common::PrepareApplication(app, QStringLiteral("kestrel"), KestrelIcon());
    const auto folders = common::PrepareProgramFolders([] { return DataFolder(); }, &ShowStartError);
    if (!folders) return 1;

    // A second start asks the running one to come forward and ends before any
    // window exists.
    SingleInstance instance(folders->lock, QString::fromStdString(folders->data.string()));
    if (!instance.TryBecomeFirst()) {
        instance.NotifyRunning();
        return 0;
    }

    StartupFiles files;
    try {
        files = PrepareStartupFiles();
    } catch (const std::exception& e) {
        ShowStartError(
            QStringLiteral("Не удалось подготовить файл настроек:\n%1").arg(QString::fromStdString(common::ErrorText(e))));
        return 1;
    }

    if (!files.settingsFileExists) {
        TForm3 agreement(QStringLiteral(":/kestrel/agreement.html"));
        if (agreement.exec() != QDialog::Accepted) return 0;
        try {
            CreateEmptySettingsFile(files.dataFolder);
        } catch (const std::exception& e) {
            ShowStartError(
                QStringLiteral("Не удалось создать файл настроек:\n%1").arg(QString::fromStdString(common::ErrorText(e))));
            return 1;
        }
    }

    TFormMain window(files.dataFolder, files.settingsFile);
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &window, &TFormMain::BringToFront);
    // The session ending without a close of the window still saves it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.close(); });
    QObject owner;
    common::OnTerminateSignals(owner, [&window] { window.close(); });
    window.show();
    int rc = app.exec();
    common::RestoreTerminateSignals();
    return rc;
}

}  // namespace kestrel
