#include "kestrel/ui/program.h"

#include "kestrel/core/settings.h"
#include "kestrel/core/startup.h"
#include "kestrel/ui/agreement_window.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/single_instance.h"
#include "platform/folders.h"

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
    app.setApplicationName(QStringLiteral("kestrel"));
    app.setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    app.setWindowIcon(KestrelIcon());
    app.setQuitOnLastWindowClosed(false);

    std::filesystem::path dataFolder;
    std::filesystem::path lockFolder;
    try {
        dataFolder = DataFolder();
        lockFolder = platform::PrivateTempFolder();
    } catch (const std::exception& e) {
        ShowStartError(QStringLiteral("Не удалось подготовить папку данных программы:\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    // A second start asks the running one to come forward and ends before any
    // window exists.
    SingleInstance instance(lockFolder, QString::fromStdString(dataFolder.string()));
    if (!instance.TryBecomeFirst()) {
        instance.NotifyRunning();
        return 0;
    }

    StartupFiles files;
    try {
        files = PrepareStartupFiles();
    } catch (const std::exception& e) {
        ShowStartError(QStringLiteral("Не удалось подготовить файл настроек:\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    if (!files.settingsFileExists) {
        TForm3 agreement(QStringLiteral(":/kestrel/agreement.html"));
        if (agreement.exec() != QDialog::Accepted) return 0;
        try {
            CreateEmptySettingsFile(files.dataFolder);
        } catch (const std::exception& e) {
            ShowStartError(QStringLiteral("Не удалось создать файл настроек:\n%1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }

    TFormMain window(files.dataFolder, files.settingsFile);
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &window, &TFormMain::BringToFront);
    window.show();
    return app.exec();
}

}  // namespace kestrel
