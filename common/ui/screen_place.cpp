#include "common/ui/screen_place.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace common {

namespace {

// What a desktop's frame usually takes before the window has its own.
constexpr QMargins kUsualFrame(4, 30, 4, 4);

QMargins FrameOf(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull()) return margins;
    }
    return kUsualFrame;
}

// The start of a span of length size inside [low, low + room), as near to
// wanted as it can be.
int Inside(int wanted, int size, int low, int room) { return std::clamp(wanted, low, low + std::max(room - size, 0)); }

}  // namespace

void PlaceOnScreen(QWidget& window, const QWidget* over) {
    const QScreen* screen = over ? over->screen() : window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);

    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(over ? over->frameGeometry().center() : area.center());
    window.move(Inside(outer.left(), outer.width(), area.left(), area.width()),
                Inside(outer.top(), outer.height(), area.top(), area.height()));
}

}  // namespace common
