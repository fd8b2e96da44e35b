// The help window shared by the desktop programs: shows the rich-text help
// that the program carries among its resources. Modeless; the text is loaded
// again each time the window is shown, so it always opens at the top.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QTextBrowser;

namespace Ui {
class TFormContent;
}

namespace common {

struct HelpProperties {
    QString resource;          // resource path of the help document (HTML)
    bool whiteBackground = false;  // else the system's window colour
};

class TFormContent : public QWidget {
    Q_OBJECT
public:
    explicit TFormContent(HelpProperties properties, QWidget* parent = nullptr);
    ~TFormContent() override;

    QTextBrowser* RichEdit() const { return RichEdit1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    HelpProperties props_;
    std::unique_ptr<Ui::TFormContent> ui_;
    QTextBrowser* RichEdit1 = nullptr;  // the form's
    bool placed_ = false;
};

}  // namespace common
