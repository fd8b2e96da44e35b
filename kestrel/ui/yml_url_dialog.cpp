#include "kestrel/ui/yml_url_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

TfrmYMLFile::TfrmYMLFile(QWidget* parent) : QDialog(parent) {
    setObjectName("frmYMLFile");
    setWindowTitle(QStringLiteral("URL файла Яндекс.Маркет"));
    auto* prefix = new QLabel(QStringLiteral("http://"), this);
    QFont bold = prefix->font();
    bold.setBold(true);
    prefix->setFont(bold);
    eYMLFile = new QLineEdit(this);
    eYMLFile->setObjectName("eYMLFile");
    eYMLFile->setMinimumWidth(360);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("BtnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName("BtnCancel");

    auto* line = new QHBoxLayout;
    line->addWidget(prefix);
    line->addWidget(eYMLFile, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(line);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace kestrel
