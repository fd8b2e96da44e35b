/*
 * Takes the program from start-up to its exit code: the shared start first, then the settings
 * files, the agreement if no settings file exists, and at last the main window under the event
 * loop. Each stage before the window can end the start early, with the code the shared start
 * chose, 0 for a declined agreement, or 1 for a failure shown in a box. The settings file doubles
 * as the record of acceptance, because it is created only once the agreement has been accepted.
 */
#include "kestrel/ui/program.h"

#include "common/ui/dialogs.h"
#include "common/ui/program_start.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/startup.h"
#include "kestrel/core/stage/program_title.h"
#include "kestrel/ui/agreement_window.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/main_window.h"

#include <QApplication>

namespace kestrel {

int RunKestrel(QApplication& app, common::Dialogs* given) {
    common::Dialogs& dialogs = common::DialogsOr(given);
    InitKestrelResources();
    common::ProgramSpec spec;
    spec.title = QString::fromUtf8(kProgramTitle);
    spec.icon = KestrelIcon();
    spec.errorCaption = spec.title;
    spec.staysInTray = true;
    spec.dataFolder = [] { return DataFolder(); };
    // A second start asks the running one to come forward and ends.
    spec.instanceName = QStringLiteral("kestrel");
    spec.secondStart = common::ProgramSpec::SecondStart::RaisesFirst;
    common::StartedProgram started = common::StartProgram(app, spec, dialogs);
    if (started.exitCode) return *started.exitCode;

    StartupFiles files;
    try {
        files = PrepareStartupFiles();
    } catch (const std::exception& e) {
        common::ShowStartError(spec, dialogs, QStringLiteral("Не удалось подготовить файл настроек:"), e);
        return 1;
    }

    // Declining returns before the file is created, so the next start asks again.
    if (!files.settingsFileExists) {
        TForm3 agreement(QStringLiteral(":/kestrel/agreement.html"));
        if (agreement.exec() != QDialog::Accepted) return 0;
        try {
            CreateEmptySettingsFile(files.dataFolder);
        } catch (const std::exception& e) {
            common::ShowStartError(spec, dialogs, QStringLiteral("Не удалось создать файл настроек:"), e);
            return 1;
        }
    }

    // Gets the caller's pointer, which may be null, rather than the resolved reference.
    TFormMain window(files.dataFolder, files.settingsFile, given);
    QObject::connect(started.instance.get(), &common::SingleInstance::RaiseRequested, &window,
                     &TFormMain::BringToFront);
    // The session ending without a close of the window still saves it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.close(); });
    window.show();
    return common::RunEventLoop(app, [&window] { window.close(); });
}

}  // namespace kestrel
