// The agreement window of the first start: the licence agreement that ships
// with the program, a box to agree and the buttons "Далее" and "Отмена".
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTextBrowser;

namespace kestrel {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    // agreementResource: resource path of the agreement text (HTML).
    explicit TForm3(const QString& agreementResource, QWidget* parent = nullptr);

private:
    void CheckBox1Click(bool checked);

    QTextBrowser* WebBrowser1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

}  // namespace kestrel
