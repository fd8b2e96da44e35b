/*
 * Makes Russian the default locale and installs Qt's Russian texts into the application.
 */
#include "common/ui/russian_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace common {

bool LoadRussianTranslations(QCoreApplication& app) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Happens before the files are looked for, so dates and numbers follow Russian rules even when
    // the function returns false.
    QLocale::setDefault(russian);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_ru" pulls in "qtbase_ru" and the other modules' files it names.
    auto* translator = new QTranslator(&app);
    // The second load runs only when the first fails, so either file is enough.
    if (!translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"), folder) &&
        !translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

}  // namespace common
