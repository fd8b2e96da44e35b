// The about window shared by the desktop programs: the program's name and
// version and a link to the maker's technical support page.
#pragma once

#include <QDialog>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <memory>

#include "common/ui/dialogs.h"

namespace Ui {
class TFormAbout;
}

namespace common {

// What differs between the programs that show the window.
struct AboutProperties {
    QString title;                       // bold title beside the picture
    QPixmap picture;                     // the program's picture (may be null)
    QPalette::ColorRole linkColour = QPalette::Highlight;
    bool flatLink = true;                // the link button drawn without a frame
    bool toolWindow = true;              // sizeable tool window (else a sizeable window)
    bool centreOnParent = true;          // else centred on the desktop
    QUrl supportPage;                    // opened by "Техническая поддержка..."
};

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    // The support page opens through dialogs (none: the desktop's own).
    explicit TFormAbout(AboutProperties properties, QWidget* parent = nullptr, Dialogs* dialogs = nullptr);
    ~TFormAbout() override;

    const AboutProperties& Properties() const { return props_; }

public Q_SLOTS:
    void Label5Click();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    AboutProperties props_;
    Dialogs& dialogs_;
    std::unique_ptr<Ui::TFormAbout> ui_;
};

}  // namespace common
