#include "tamarind/core/busy_bar_motion.h"

#include <gtest/gtest.h>

namespace tamarind {
namespace {

TEST(BusyBarMotion, RoadPanelRunsFourPhasesOf55Frames) {
    BusyBarMotion bar(433);  // the busy panel's track
    EXPECT_EQ(bar.Step(), 8);
    struct Expect {
        int phase, left, right;
    };
    // After 55 frames of each phase: the bar fills the track, shrinks to the
    // right edge, grows back to the left, and retreats to nothing.
    const Expect after[] = {{1, 0, 433}, {2, 433, 433}, {3, 0, 433}, {0, 0, 0}};
    for (const Expect& e : after) {
        for (int frame = 0; frame < 55; ++frame) {
            ASSERT_LE(bar.Left(), bar.Right());
            ASSERT_GE(bar.Left(), 0);
            ASSERT_LE(bar.Right(), 433);
            bar.Advance();
        }
        EXPECT_EQ(bar.Phase(), e.phase);
        EXPECT_EQ(bar.Left(), e.left);
        EXPECT_EQ(bar.Right(), e.right);
    }
    bar.Advance();
    EXPECT_EQ(bar.Right(), 8);
}

TEST(BusyBarMotion, NarrowTrackNeverMoves) {
    for (int width : {0, 1, 49}) {
        BusyBarMotion bar(width);
        EXPECT_EQ(bar.Step(), 0);
        for (int frame = 0; frame < 300; ++frame) bar.Advance();
        EXPECT_EQ(bar.Phase(), 0);
        EXPECT_EQ(bar.Left(), 0);
        EXPECT_EQ(bar.Right(), 0);
    }
}

}  // namespace
}  // namespace tamarind
