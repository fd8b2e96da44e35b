/*
 * Runs the migrator from the shared start to the event loop, whose result becomes the exit code.
 * The shared start and the lookup of the program's folder come first, and a failure in either
 * returns before a window exists.
 */
#include "tamarind/ui/program.h"

#include "common/ui/dialogs.h"
#include "common/ui/program_start.h"
#include "platform/files/folders.h"
#include "tamarind/core/migration_road.h"
#include "tamarind/core/program_title.h"
#include "tamarind/ui/main_window.h"

#include <QApplication>

namespace tamarind {

int RunTamarind(QApplication& app, common::Dialogs* given) {
    common::Dialogs& dialogs = common::DialogsOr(given);
    // No data folder and no lock: the migrator keeps nothing and may run twice.
    common::ProgramSpec spec;
    spec.title = QString::fromUtf8(kProgramTitle);
    spec.errorCaption = QStringLiteral("Ошибка");
    const common::StartedProgram started = common::StartProgram(app, spec, dialogs);
    if (started.exitCode) return *started.exitCode;

    std::filesystem::path programFolder;
    try {
        programFolder = platform::ProgramFolder();
    } catch (const std::exception& e) {
        common::ShowStartError(spec, dialogs, QStringLiteral("Не удалось найти папку программы:"), e);
        return 1;
    }
    // The window is a local: it outlives the event loop and is destroyed before this function
    // returns.
    TFormMain window(LibParentFor(programFolder), given);
    window.show();
    return common::RunEventLoop(app, nullptr);
}

}  // namespace tamarind
