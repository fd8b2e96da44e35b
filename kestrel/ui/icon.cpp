/*
 * Registers the program's Qt resources and paints its picture, a white sheet with three blue rows
 * on a tile, at the size asked for.
 */
#include "kestrel/ui/icon.h"

#include "common/ui/program_icon.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourcesOnce() {
    // A static local is initialised once, even when several threads call, so later calls register
    // nothing again.
    static const bool done = [] {
        Q_INIT_RESOURCE(kestrel);
        return true;
    }();
    (void)done;
}

namespace kestrel {

void InitKestrelResources() { InitResourcesOnce(); }

namespace {

// A folded sheet with rows: a price list.
void PriceListMark(QPainter& p, int size) {
    // At size 100 the sheet is 56 wide and 64.8 high, 22 from the left.
    const qreal m = size * 0.22;
    QRectF sheet(m, m * 0.8, size - 2 * m, size - 1.6 * m);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(sheet, size * 0.05, size * 0.05);
    p.setBrush(QColor(0x1E, 0x4E, 0x9A));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(sheet.left() + sheet.width() * 0.15, sheet.top() + sheet.height() * (0.22 + 0.22 * i),
                          sheet.width() * 0.7, qMax<qreal>(1.0, sheet.height() * 0.08)));
}

}  // namespace

QPixmap KestrelPixmap(int size) {
    return common::TilePixmap(size, QColor(0x3A, 0x7B, 0xD5), QColor(0x1E, 0x4E, 0x9A), &PriceListMark);
}

QIcon KestrelIcon() { return common::IconFromPixmaps(&KestrelPixmap); }

}  // namespace kestrel
