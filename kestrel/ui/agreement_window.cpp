#include "kestrel/ui/agreement_window.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kestrel {

TForm3::TForm3(const QString& agreementResource, QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Orvalis: лицензионное соглашение"));
    resize(640, 480);

    auto* heading = new QLabel(QStringLiteral("Лицензионное соглашение"), this);
    heading->setObjectName("Label1");
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    heading->setFont(f);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    WebBrowser1 = new QTextBrowser(panel);
    WebBrowser1->setObjectName("WebBrowser1");
    WebBrowser1->setOpenExternalLinks(true);
    QFile text(agreementResource);
    if (text.open(QIODevice::ReadOnly))
        WebBrowser1->setHtml(QString::fromUtf8(text.readAll()));
    else
        WebBrowser1->setPlainText(QStringLiteral("Текст лицензионного соглашения не найден."));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(WebBrowser1);

    CheckBox1 = new QCheckBox(QStringLiteral("Согласен с текстом лицензионного соглашения"), this);
    CheckBox1->setObjectName("CheckBox1");
    ButtonNext = new QPushButton(QStringLiteral("Далее"), this);
    ButtonNext->setObjectName("ButtonNext");
    ButtonNext->setEnabled(false);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName("ButtonCancel");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CheckBox1);
    bottom->addStretch();
    bottom->addWidget(ButtonNext);
    bottom->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(panel, 1);
    layout->addLayout(bottom);

    connect(CheckBox1, &QCheckBox::toggled, this, &TForm3::CheckBox1Click);
    connect(ButtonNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm3::CheckBox1Click(bool checked) { ButtonNext->setEnabled(checked); }

}  // namespace kestrel
