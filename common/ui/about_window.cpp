/*
 * Builds the about window from an AboutProperties value and the generated form. The constructor
 * applies what stays fixed, namely flags, picture, title, link colour and connections, while size,
 * panel colour and place are set again at each show. The link button hands the support page to the
 * Dialogs object, and Button1 closes the window.
 */
#include "common/ui/about_window.h"

#include <QFont>
#include <QPushButton>
#include <QShowEvent>

#include "common/ui/screen_place.h"
#include "ui_about_window.h"

namespace common {

// A Dialogs object passed in is kept by reference, so it must outlive the window.
TFormAbout::TFormAbout(AboutProperties properties, QWidget* parent, Dialogs* dialogs)
    : QDialog(parent),
      props_(std::move(properties)),
      dialogs_(dialogs ? *dialogs : DesktopDialogs::Instance()),
      ui_(std::make_unique<Ui::TFormAbout>()) {
    ui_->setupUi(this);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (props_.toolWindow) flags |= Qt::Tool;
    setWindowFlags(flags);

    // The picture fits a 64 by 64 box with its proportions kept: 128 by 64 becomes 64 by 32.
    if (!props_.picture.isNull())
        ui_->Image1->setPixmap(props_.picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui_->Label1->setText(props_.title);
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    ui_->Label1->setFont(titleFont);

    ui_->SpeedButton1->setFlat(props_.flatLink);
    QPalette linkPalette = ui_->SpeedButton1->palette();
    linkPalette.setColor(QPalette::ButtonText, palette().color(props_.linkColour));
    ui_->SpeedButton1->setPalette(linkPalette);

    connect(ui_->SpeedButton1, &QPushButton::clicked, this, &TFormAbout::Label5Click);
    connect(ui_->Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);
    adjustSize();
}

// Defined here because the unique_ptr needs the complete Ui::TFormAbout to delete it, and the
// header only declares that class.
TFormAbout::~TFormAbout() = default;

void TFormAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFormAbout::FormShow() {
    QPalette p = ui_->Panel1->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Light));
    ui_->Panel1->setPalette(p);
    adjustSize();
    // A null second argument is passed when centring on the parent is off or there is no parent.
    PlaceOnScreen(*this, props_.centreOnParent && parentWidget() ? parentWidget()->window() : nullptr);
}

// An invalid address makes the click do nothing; a failed opening is reported with the address, so
// the user can still copy it down.
void TFormAbout::Label5Click() {
    if (!props_.supportPage.isValid()) return;
    if (!dialogs_.OpenPage(props_.supportPage))
        dialogs_.Message(this, Dialogs::Box::Information, windowTitle(),
                         QStringLiteral("Не удалось открыть страницу %1: на рабочем столе не найдена "
                                        "программа для просмотра веб-страниц.")
                             .arg(props_.supportPage.toString()));
}

void TFormAbout::Button1Click() { accept(); }

}  // namespace common
