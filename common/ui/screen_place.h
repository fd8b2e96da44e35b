// Where a top-level window opens: inside the free area of its screen (the
// screen less its task bars), never larger than that area leaves room for.
#pragma once

class QWidget;

namespace common {

// Shrinks the window where it is larger than the free area of its screen
// (room left for the frame the desktop draws around it), then moves it so that
// its frame is centred on over (a window; the free area itself when null) and
// lies inside the free area. Before the desktop has framed the window, the
// frame is taken as a title bar and thin borders.
void PlaceOnScreen(QWidget& window, const QWidget* over = nullptr);

}  // namespace common
