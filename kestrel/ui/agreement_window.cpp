/*
 * Shows the agreement text from a Qt resource and makes ButtonNext follow the agreement box; the
 * dialog's result, accepted or rejected, is the answer.
 */
#include "kestrel/ui/agreement_window.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>

#include "ui_agreement_window.h"

namespace kestrel {

TForm3::TForm3(const QString& agreementResource, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm3>()) {
    ui_->setupUi(this);
    // The heading a little larger than the system's font.
    QFont f = ui_->Label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    ui_->Label1->setFont(f);

    QFile text(agreementResource);
    if (text.open(QIODevice::ReadOnly))
        ui_->WebBrowser1->setHtml(QString::fromUtf8(text.readAll()));
    else
        ui_->WebBrowser1->setPlainText(QStringLiteral("Текст лицензионного соглашения не найден."));

    // toggled comes only with a change, so ButtonNext starts in the state the form gives it.
    connect(ui_->CheckBox1, &QCheckBox::toggled, this, &TForm3::CheckBox1Click);
    connect(ui_->ButtonNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where Ui::TForm3 is a complete type, as unique_ptr needs to delete it.
TForm3::~TForm3() = default;

void TForm3::CheckBox1Click(bool checked) { ui_->ButtonNext->setEnabled(checked); }

}  // namespace kestrel
