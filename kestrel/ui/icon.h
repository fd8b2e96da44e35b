// The program's picture: the window and tray icon and the header picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrel {

QPixmap KestrelPixmap(int size);
QIcon KestrelIcon();

}  // namespace kestrel
