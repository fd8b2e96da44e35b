// The agreement window of the first start: the licence agreement that ships
// with the program, a box to agree and the buttons "Далее" and "Отмена".
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TForm3;
}

namespace kestrel {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    // agreementResource: resource path of the agreement text (HTML).
    explicit TForm3(const QString& agreementResource, QWidget* parent = nullptr);
    ~TForm3() override;

private:
    void CheckBox1Click(bool checked);

    std::unique_ptr<Ui::TForm3> ui_;
};

}  // namespace kestrel
