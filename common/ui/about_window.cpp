#include "common/ui/about_window.h"

#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace common {

TFormAbout::TFormAbout(AboutProperties properties, QWidget* parent)
    : QDialog(parent), props_(std::move(properties)),
      opener_([this](const QUrl& url) {
          if (!QDesktopServices::openUrl(url))
              QMessageBox::information(this, windowTitle(),
                                       QStringLiteral("Не удалось открыть страницу %1: на рабочем столе не найдена "
                                                      "программа для просмотра веб-страниц.")
                                           .arg(url.toString()));
      }) {
    setObjectName("FormAbout");
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (props_.toolWindow) flags |= Qt::Tool;
    setWindowFlags(flags);
    setSizeGripEnabled(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setAutoFillBackground(true);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    if (!props_.picture.isNull())
        Image1->setPixmap(props_.picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image1->setMinimumSize(64, 64);

    TitleLabel = new QLabel(props_.title, Panel1);
    TitleLabel->setObjectName("Label1");
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    TitleLabel->setFont(titleFont);
    VersionLabel = new QLabel(QStringLiteral("Версия 2.0"), Panel1);
    VersionLabel->setObjectName("Label2");

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(TitleLabel);
    texts->addWidget(VersionLabel);
    texts->addStretch();
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->addWidget(Image1);
    panelLayout->addLayout(texts, 1);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    SpeedButton1 = new QPushButton(QStringLiteral("Техническая поддержка..."), this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setFlat(props_.flatLink);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setAutoDefault(false);
    QFont linkFont = SpeedButton1->font();
    linkFont.setUnderline(true);
    SpeedButton1->setFont(linkFont);
    QPalette linkPalette = SpeedButton1->palette();
    linkPalette.setColor(QPalette::ButtonText, palette().color(props_.linkColour));
    SpeedButton1->setPalette(linkPalette);

    Button1 = new QPushButton(QStringLiteral("ОК"), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addStretch();
    buttons->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(Panel1);
    layout->addWidget(Bevel1);
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addLayout(buttons);
    layout->addLayout(bottom);

    connect(SpeedButton1, &QPushButton::clicked, this, &TFormAbout::Label5Click);
    connect(Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);
    adjustSize();
}

void TFormAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFormAbout::FormShow() {
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Light));
    Panel1->setPalette(p);
    adjustSize();
    QRect area;
    if (props_.centreOnParent && parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        move(r.topLeft());
    }
}

void TFormAbout::Label5Click() {
    if (opener_ && props_.supportPage.isValid()) opener_(props_.supportPage);
}

void TFormAbout::Button1Click() { accept(); }

}  // namespace common
