// Qt's own texts (standard buttons, file and folder dialogs, Yes/No boxes) in
// Russian, as the rest of every program speaks.
#pragma once

class QCoreApplication;

namespace common {

// Installs Qt's Russian translations into app and sets the Russian locale as
// the default one. False when the translation files could not be found (the
// programs then run with Qt's English texts).
bool LoadRussianTranslations(QCoreApplication& app);

}  // namespace common
