// The small dialog that asks for the address of a YML catalogue.
#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class TfrmYMLFile;
}

namespace kestrel {

class TfrmYMLFile : public QDialog {
    Q_OBJECT
public:
    explicit TfrmYMLFile(QWidget* parent = nullptr);
    ~TfrmYMLFile() override;

    // The address without "http://".
    QLineEdit* eYMLFile = nullptr;

private:
    std::unique_ptr<Ui::TfrmYMLFile> ui_;
};

}  // namespace kestrel
