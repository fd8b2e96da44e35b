// The about window shared by the desktop programs: the program's name and
// version and a link to the maker's technical support page.
#pragma once

#include <QDialog>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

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
    // How a page is opened; the default asks the desktop for the user's browser.
    using PageOpener = std::function<void(const QUrl&)>;

    explicit TFormAbout(AboutProperties properties, QWidget* parent = nullptr);

    void SetPageOpener(PageOpener opener) { opener_ = std::move(opener); }
    const AboutProperties& Properties() const { return props_; }

public Q_SLOTS:
    void Label5Click();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    AboutProperties props_;
    PageOpener opener_;
    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* TitleLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace common
