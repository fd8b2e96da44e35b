#include "monitor/ui/desktop_alert.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace monitor {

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
      onClick_(std::move(onClick)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("DesktopAlert"));
    setStyleSheet(QStringLiteral("#DesktopAlert { background: #FFFFE1; border: 1px solid #808080; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 4);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout();
    auto* header = new QLabel(QStringLiteral("Монитор"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    top->addWidget(header, 1);
    top->addWidget(close);
    layout->addLayout(top);
    auto* message = new QLabel(this);
    message->setTextFormat(Qt::PlainText);
    message->setText(text);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message, 1);
    setFixedSize(size.expandedTo(minimumSizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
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

void DesktopAlert::FadeOut() {
    fade_->stop();
    fade_->setDuration(500);
    fade_->setStartValue(windowOpacity());
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
    fade_->start();
}

void DesktopAlert::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick_) onClick_();
    close();
}

}  // namespace monitor
