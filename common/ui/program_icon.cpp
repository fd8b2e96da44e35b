/*
 * Paints a program's shaded tile at a requested size and collects five sizes of it into one icon.
 */
#include "common/ui/program_icon.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace common {

QPixmap TilePixmap(int size, QColor top, QColor bottom, IconMark mark) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QPainterPath shape;
    // Inset by half a pixel on each side: at size 16 the tile runs from 0.5 to 15.5, with corners
    // of radius 2.88.
    shape.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.18, size * 0.18);
    p.fillPath(shape, fill);
    mark(p, size);
    return pixmap;
}

QIcon IconFromPixmaps(QPixmap (*pixmap)(int size)) {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64}) icon.addPixmap(pixmap(s));
    return icon;
}

}  // namespace common
