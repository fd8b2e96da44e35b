// A short message that fades in at the bottom right of the desktop, stays a
// few seconds and fades out; a click on it can bring the main window back.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPropertyAnimation;

namespace Ui {
class DesktopAlert;
}

namespace monitor {

// The alert's size: the given one, or 55 pixels high and 10 pixels a character
// of the trimmed text wide when 0.
QSize AlertSize(const QString& text, int height = 0, int width = 0);

class DesktopAlert : public QWidget {
    Q_OBJECT
public:
    // Shows itself at once and deletes itself when it has faded out or been closed.
    static DesktopAlert* ShowDesktopAlert(const QString& text, std::function<void()> onClick, int height = 0,
                                          int width = 0);

    ~DesktopAlert() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    DesktopAlert(const QString& text, std::function<void()> onClick, QSize size);
    void FadeOut();

    std::unique_ptr<Ui::DesktopAlert> ui_;
    std::function<void()> onClick_;
    QPropertyAnimation* fade_ = nullptr;
};

}  // namespace monitor
