// The program's picture: the window and tray icon and the header picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrel {

QPixmap KestrelPixmap(int size);
QIcon KestrelIcon();

// Makes the program's resources (help text, agreement text) available; they
// live in a static library, so they are registered by hand. Safe to call again.
void InitKestrelResources();

}  // namespace kestrel
