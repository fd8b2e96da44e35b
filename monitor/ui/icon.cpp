/*
 * Draws the program's picture at whatever size is asked for and registers its resources.
 * MonitorPixmap lets the shared tile painter lay a green ground and call VisitsMark on it;
 * MonitorIcon hands MonitorPixmap on to build an icon.
 */
#include "monitor/ui/icon.h"

#include "common/ui/program_icon.h"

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

namespace {

// A rising line over a base: a chart of visits.
void VisitsMark(QPainter& p, int size) {
    QPen pen(QColor(255, 255, 255, 240));
    // At size 64 the line is 5.76 wide; at 16 it would be 1.44 and is raised to 1.5.
    pen.setWidthF(qMax<qreal>(1.5, size * 0.09));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // At size 100 the margin is 20: the line runs from (20, 72) up to (80, 24), over a base at
    // height 84.
    const qreal m = size * 0.2;
    QPolygonF line;
    line << QPointF(m, size - m * 1.4) << QPointF(size * 0.4, size * 0.5) << QPointF(size * 0.58, size * 0.62)
         << QPointF(size - m, m * 1.2);
    p.drawPolyline(line);
    p.drawLine(QPointF(m, size - m * 0.8), QPointF(size - m, size - m * 0.8));
}

}  // namespace

QPixmap MonitorPixmap(int size) {
    return common::TilePixmap(size, QColor(0x2E, 0xA0, 0x5A), QColor(0x1B, 0x6B, 0x3A), &VisitsMark);
}

QIcon MonitorIcon() { return common::IconFromPixmaps(&MonitorPixmap); }

}  // namespace monitor
