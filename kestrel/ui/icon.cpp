#include "kestrel/ui/icon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(kestrel);
        return true;
    }();
    (void)done;
}

namespace kestrel {

void InitKestrelResources() { InitResourcesOnce(); }

QPixmap KestrelPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    fill.setColorAt(1, QColor(0x1E, 0x4E, 0x9A));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.18, size * 0.18);
    p.fillPath(shape, fill);
    // A folded sheet with two rows: a price list.
    const qreal m = size * 0.22;
    QRectF sheet(m, m * 0.8, size - 2 * m, size - 1.6 * m);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(sheet, size * 0.05, size * 0.05);
    p.setBrush(QColor(0x1E, 0x4E, 0x9A));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(sheet.left() + sheet.width() * 0.15, sheet.top() + sheet.height() * (0.22 + 0.22 * i),
                          sheet.width() * 0.7, qMax<qreal>(1.0, sheet.height() * 0.08)));
    return pixmap;
}

QIcon KestrelIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64}) icon.addPixmap(KestrelPixmap(s));
    return icon;
}

}  // namespace kestrel
