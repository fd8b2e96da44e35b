// The pictures the kit's programs wear: a rounded tile shaded from top to
// bottom with the program's own mark drawn on it, as the window and tray icon
// in the sizes a desktop asks for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace common {

// Draws a program's mark onto a tile of size x size pixels.
using IconMark = void (*)(QPainter& painter, int size);

QPixmap TilePixmap(int size, QColor top, QColor bottom, IconMark mark);

// The icon made of the program's picture in 16 to 64 pixels.
QIcon IconFromPixmaps(QPixmap (*pixmap)(int size));

}  // namespace common
