#include "monitor/ui/icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(monitor);
        return true;
    }();
    (void)done;
}

namespace monitor {

void InitMonitorResources() { InitResourcesOnce(); }

QPixmap MonitorPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(0x2E, 0xA0, 0x5A));
    fill.setColorAt(1, QColor(0x1B, 0x6B, 0x3A));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.18, size * 0.18);
    p.fillPath(shape, fill);
    // A rising line over a base: a chart of visits.
    QPen pen(QColor(255, 255, 255, 240));
    pen.setWidthF(qMax<qreal>(1.5, size * 0.09));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const qreal m = size * 0.2;
    QPolygonF line;
    line << QPointF(m, size - m * 1.4) << QPointF(size * 0.4, size * 0.5) << QPointF(size * 0.58, size * 0.62)
         << QPointF(size - m, m * 1.2);
    p.drawPolyline(line);
    p.drawLine(QPointF(m, size - m * 0.8), QPointF(size - m, size - m * 0.8));
    return pixmap;
}

QIcon MonitorIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64}) icon.addPixmap(MonitorPixmap(s));
    return icon;
}

}  // namespace monitor
