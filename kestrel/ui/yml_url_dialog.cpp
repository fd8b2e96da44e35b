/*
 * Builds the address dialog from its generated form, exposes the address field to callers and lets
 * the two buttons close it as accepted or rejected.
 */
#include "kestrel/ui/yml_url_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "ui_yml_url_dialog.h"

namespace kestrel {

TfrmYMLFile::TfrmYMLFile(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmYMLFile>()) {
    ui_->setupUi(this);
    eYMLFile = ui_->eYMLFile;
    connect(ui_->BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
TfrmYMLFile::~TfrmYMLFile() = default;

}  // namespace kestrel
