#include "kestrel/core/run/run_control.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrel {
namespace {

TEST(RunControl, HoldsItsOwnCopyOfTheSettingsAndItsClock) {
    KestrelSettings s;
    s.Variant = "Прайс";
    auto clock = std::make_shared<platform::FixedClock>(platform::DateTime{2024, 5, 6, 7, 8, 9});
    RunControl control(s, clock);
    s.Variant = "changed after the start";
    std::weak_ptr<platform::FixedClock> watch = clock;
    clock.reset();
    // The control keeps an owned clock alive.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(control.Settings().Variant, "Прайс");
    EXPECT_EQ(control.Clock().Now(), (platform::DateTime{2024, 5, 6, 7, 8, 9}));

    // A borrowed clock is the caller's; the system clock is the default.
    const platform::FixedClock mine(platform::DateTime{2023, 1, 2, 3, 4, 5});
    EXPECT_EQ(&RunControl(s, RunControl::Borrowed(mine)).Clock(), &mine);
    EXPECT_EQ(&RunControl(s).Clock(), &platform::SystemClock::Instance());
    EXPECT_EQ(&RunControl(s, nullptr).Clock(), &platform::SystemClock::Instance());
}

// The window's thread asks, the worker's thread sees it; the flag stays set.
TEST(RunControl, StopRequestFromAnotherThreadReachesTheRun) {
    RunControl control(KestrelSettings{});
    EXPECT_FALSE(control.StopRequested());
    std::thread window([&] { control.RequestStop(); });
    window.join();
    EXPECT_TRUE(control.StopRequested());
    EXPECT_TRUE(control.StopFlag().load());
    control.RequestStop();
    EXPECT_TRUE(control.StopRequested());
}

TEST(RunControl, ProgressKeepsPositionAndMaximumTogether) {
    RunControl control(KestrelSettings{});
    EXPECT_EQ(control.CurrentProgress().position, 0);
    EXPECT_EQ(control.CurrentProgress().maximum, 0);
    const RunControl::Progress cases[] = {{0, 100}, {37, 100}, {2147483647, 2147483647}, {5, 0}};
    for (const RunControl::Progress& c : cases) {
        control.SetProgress(c.position, c.maximum);
        EXPECT_EQ(control.CurrentProgress().position, c.position);
        EXPECT_EQ(control.CurrentProgress().maximum, c.maximum);
    }
    // A reader on another thread sees whole pairs only.
    control.SetProgress(0, 0);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) control.SetProgress(i, i);
    });
    for (int i = 0; i < 20000; ++i) {
        const RunControl::Progress p = control.CurrentProgress();
        if (p.position != p.maximum) {
            ADD_FAILURE() << p.position << " of " << p.maximum;
            break;
        }
    }
    writer.join();
}

}  // namespace
}  // namespace kestrel
