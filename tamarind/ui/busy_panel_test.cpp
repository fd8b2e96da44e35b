#include "tamarind/ui/busy_panel.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tamarind {
namespace {

QImage FrameImage(BusyPanel& panel, QPoint* origin = nullptr) {
    std::lock_guard lock(panel.Frame()->mutex);
    if (origin) *origin = panel.Frame()->origin;
    return panel.Frame()->image;
}

TEST(BusyBar, ThreadDrawsFramesThePanelPaintsAndClearsThemWhenStopped) {
    BusyPanel panel;
    panel.resize(435, 20);
    const QColor track(Qt::white), bar(Qt::blue);
    const QRect rect = panel.rect().adjusted(1, 1, -1, -1);
    {
        // A long interval: after its first frame the thread waits until told to stop.
        TAnimationThread thread(&panel, rect, track, bar, 600000);
        panel.Frame()->WaitForFrames(1);
        QPoint origin;
        const QImage image = FrameImage(panel, &origin);
        ASSERT_EQ(image.size(), QSize(433, 18));
        EXPECT_EQ(origin, QPoint(1, 1));
        // First frame: the bar covers the first step (8 pixels) of the track.
        EXPECT_EQ(image.pixelColor(0, 0), bar);
        EXPECT_EQ(image.pixelColor(7, 17), bar);
        EXPECT_EQ(image.pixelColor(8, 0), track);

        QApplication::processEvents();  // the queued repaint request
        const QImage painted = panel.grab().toImage();
        EXPECT_EQ(painted.pixelColor(1 + 3, 1 + 9), bar);
        EXPECT_NE(painted.pixelColor(1 + 100, 1 + 9), bar);
    }
    // Destroying the thread object stops it at once (it was asleep) and joins it.
    EXPECT_TRUE(FrameImage(panel).isNull());
    EXPECT_EQ(panel.Frame()->frames, 1);
    const QImage painted = panel.grab().toImage();
    EXPECT_NE(painted.pixelColor(1 + 3, 1 + 9), bar);
}

TEST(BusyBar, NarrowPanelPaintsOnlyTheTrack) {
    BusyPanel panel;
    panel.resize(40, 10);
    {
        TAnimationThread thread(&panel, QRect(0, 0, 40, 10), Qt::white, Qt::blue, 600000);
        panel.Frame()->WaitForFrames(1);
        const QImage image = FrameImage(panel);
        for (int x = 0; x < 40; ++x) ASSERT_EQ(image.pixelColor(x, 5), QColor(Qt::white)) << x;
    }
}

}  // namespace
}  // namespace tamarind
