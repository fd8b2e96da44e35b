// Test support: checks that a window opened on the small test screen (see
// small_screen_main.cpp) lies inside the screen's free area with room for its
// controls.
#pragma once

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace testsupport {

// The screen the window tests of the programs' smallest supported desktop run on.
inline constexpr QSize kSmallScreen(1024, 768);

// Shows the window when it is not on screen yet and checks where it landed.
inline void ExpectFitsScreen(QWidget& window, const char* name) {
    if (!window.isVisible()) window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
    QApplication::processEvents();
    const QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr) << name;
    const QRect area = screen->availableGeometry();
    ASSERT_EQ(area.size(), kSmallScreen) << "the test screen";
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << name << ": frame at " << frame.x() << "," << frame.y() << ", "
                                      << frame.width() << " x " << frame.height();
    // Nothing squeezed below what its controls need.
    const QSize needed = window.minimumSizeHint();
    EXPECT_GE(window.width(), needed.width()) << name;
    EXPECT_GE(window.height(), needed.height()) << name;
}

}  // namespace testsupport
