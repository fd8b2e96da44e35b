/*
 * Shows a short message in a frameless window at the bottom right of the screen and removes it
 * again. The constructor sizes and places the window, starts the fade-in and sets one timer for
 * FadeOut. The close button, a click and the end of the fade-out all go through close(), which
 * also deletes the alert, so the pointer given to the caller may dangle later.
 */
#include "monitor/ui/desktop_alert.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "ui_desktop_alert.h"

namespace monitor {

// Each side falls back on its own: height 80 with width 0 and 23 characters gives 230 by 80.
QSize AlertSize(const QString& text, int height, int width) {
    return {width > 0 ? width : 10 * static_cast<int>(text.trimmed().size()), height > 0 ? height : 55};
}

DesktopAlert* DesktopAlert::ShowDesktopAlert(const QString& text, std::function<void()> onClick, int height,
                                             int width) {
    auto* alert = new DesktopAlert(text.trimmed(), std::move(onClick), AlertSize(text, height, width));
    alert->show();
    return alert;
}

DesktopAlert::DesktopAlert(const QString& text, std::function<void()> onClick, QSize size)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::DesktopAlert>()),
      onClick_(std::move(onClick)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui_->setupUi(this);
    setStyleSheet(QStringLiteral("#DesktopAlert { background: #FFFFE1; border: 1px solid #808080; }"));
    connect(ui_->closeButton, &QToolButton::clicked, this, &QWidget::close);
    ui_->message->setText(text);
    size = size.expandedTo(minimumSizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // A long text wraps rather than leave the screen.
        const QRect area = screen->availableGeometry();
        // The 16 pixels leave a margin of 8 on either side, the same 8 that the move below keeps.
        size = size.boundedTo(area.size() - QSize(16, 16));
        setFixedSize(size);
        // Must follow setFixedSize, since width() and height() read the new size.
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    } else {
        setFixedSize(size);
    }
    // In over ten steps 25 ms apart, 7 s on screen, out over ten steps 50 ms apart.
    setWindowOpacity(0.0);
    fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    fade_->setDuration(250);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    QTimer::singleShot(250 + 7000, this, &DesktopAlert::FadeOut);
}

DesktopAlert::~DesktopAlert() = default;

void DesktopAlert::FadeOut() {
    fade_->stop();
    fade_->setDuration(500);
    fade_->setStartValue(windowOpacity());
    fade_->setEndValue(0.0);
    // Connected only now: made in the constructor, it would close the alert as soon as the fade-in
    // finished.
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
    fade_->start();
}

void DesktopAlert::mousePressEvent(QMouseEvent* event) {
    // Other buttons close the alert without running the callback, which may be empty.
    if (event->button() == Qt::LeftButton && onClick_) onClick_();
    close();
}

}  // namespace monitor
