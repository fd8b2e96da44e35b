#include "common/ui/program_start.h"

#include "common/error_text.h"
#include "common/ui/russian_translations.h"
#include "platform/files/folders.h"

namespace common {

void PrepareApplication(QApplication& app, const QString& name, const QIcon& icon) {
    app.setApplicationName(name);
    app.setWindowIcon(icon);
    app.setQuitOnLastWindowClosed(false);
    LoadRussianTranslations(app);
}

std::optional<ProgramFolders> PrepareProgramFolders(const std::function<std::filesystem::path()>& dataFolder,
                                                    const std::function<void(const QString&)>& showError) {
    try {
        ProgramFolders folders;
        folders.data = dataFolder();
        folders.lock = platform::PrivateTempFolder();
        return folders;
    } catch (const std::exception& e) {
        showError(QStringLiteral("Не удалось подготовить папку данных программы:\n%1")
                      .arg(QString::fromStdString(ErrorText(e))));
        return std::nullopt;
    }
}

}  // namespace common
