// The small dialog that asks for the address of a YML catalogue.
#pragma once

#include <QDialog>

class QLineEdit;

namespace kestrel {

class TfrmYMLFile : public QDialog {
    Q_OBJECT
public:
    explicit TfrmYMLFile(QWidget* parent = nullptr);
    QLineEdit* eYMLFile = nullptr;
};

}  // namespace kestrel
