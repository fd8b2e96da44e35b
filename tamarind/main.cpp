// Tamarind: the design-template migrator of the Orvalis store kit.
#include "common/ui/russian_translations.h"
#include "platform/files/folders.h"
#include "tamarind/core/migration_road.h"
#include "tamarind/ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application title; no display name, which Qt would add to every caption.
    app.setApplicationName(QStringLiteral("Tamarind"));
    common::LoadRussianTranslations(app);

    std::filesystem::path programFolder;
    try {
        programFolder = platform::ProgramFolder();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось найти папку программы:\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    tamarind::TFormMain window(tamarind::LibParentFor(programFolder));
    window.show();
    return app.exec();
}
