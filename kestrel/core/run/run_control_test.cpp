#include "kestrel/core/run/run_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/kestrel/recording_reporter.h"

namespace kestrel {
namespace {

using testing::RecordingReporter;

PreparationInput InputOf(const KestrelSettings& s) {
    PreparationInput in;
    in.settings = s;
    return in;
}

TEST(RunControl, HoldsItsOwnCopyOfTheSettingsAndItsClock) {
    KestrelSettings s;
    s.Variant = "Прайс";
    auto clock = std::make_shared<platform::FixedClock>(platform::DateTime{2024, 5, 6, 7, 8, 9});
    RecordingReporter reporter;
    RunControl control(InputOf(s), RunControl::Borrowed(reporter), clock);
    s.Variant = "changed after the start";
    std::weak_ptr<platform::FixedClock> watch = clock;
    clock.reset();
    // The handle keeps an owned clock alive.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(control.Settings().Variant, "Прайс");
    EXPECT_EQ(control.Clock().Now(), (platform::DateTime{2024, 5, 6, 7, 8, 9}));

    // A borrowed clock is the caller's; the system clock is the default.
    const platform::FixedClock mine(platform::DateTime{2023, 1, 2, 3, 4, 5});
    EXPECT_EQ(&RunControl(InputOf(s), RunControl::Borrowed(reporter), RunControl::Borrowed(mine)).Clock(), &mine);
    EXPECT_EQ(&RunControl(InputOf(s), RunControl::Borrowed(reporter)).Clock(), &platform::SystemClock::Instance());
    EXPECT_EQ(&RunControl(InputOf(s), RunControl::Borrowed(reporter), nullptr).Clock(),
              &platform::SystemClock::Instance());
    // An owned reporter lives as long as the handle.
    auto owned = std::make_shared<RecordingReporter>();
    std::weak_ptr<RecordingReporter> watchReporter = owned;
    {
        RunControl withOwned(InputOf(s), owned);
        owned.reset();
        EXPECT_FALSE(watchReporter.expired());
    }
    EXPECT_TRUE(watchReporter.expired());
}

// The preparation takes the input's settings over: the prepared run holds the
// one copy.
TEST(RunControl, PreparationMovesTheSettingsIntoThePreparedRun) {
    KestrelSettings s;
    s.Variant = "Опт";
    s.InputFile = "";
    s.PictureFolder = std::filesystem::temp_directory_path().string();
    s.ImportOrder = false;
    RecordingReporter reporter;
    RunControl control(InputOf(s), RunControl::Borrowed(reporter));
    EXPECT_FALSE(control.Prepared());
    EXPECT_EQ(control.Prepare(), "Для обработки только изображений установите на странице \"Основные\" порядок "
                                 "загрузки данных в локальный каталог!");
    EXPECT_TRUE(control.Prepared());
    EXPECT_EQ(control.Settings().Variant, "Опт");
    EXPECT_EQ(&control.Settings(), &control.Run().settings);
    EXPECT_TRUE(control.Run().picturesOnly);
    EXPECT_EQ(control.Run().clock, &control.Clock());
    EXPECT_THROW(control.Prepare(), std::logic_error);
}

// The window's thread asks, the worker's thread sees it, through the handle
// and through the reporter bound to it; the request stays.
TEST(RunControl, StopRequestFromAnotherThreadReachesTheRunAndItsReporter) {
    RecordingReporter reporter;
    EXPECT_FALSE(reporter.ShouldStop());
    {
        RunControl control(PreparedRun{}, RunControl::Borrowed(reporter));
        EXPECT_FALSE(control.StopRequested());
        EXPECT_FALSE(reporter.ShouldStop());
        std::thread window([&] { control.RequestStop(); });
        window.join();
        EXPECT_TRUE(control.StopRequested());
        EXPECT_TRUE(control.StopToken().stop_requested());
        EXPECT_TRUE(reporter.ShouldStop());
        control.RequestStop();
        EXPECT_TRUE(control.StopRequested());
        EXPECT_FALSE(control.Done());
        control.MarkDone();
        EXPECT_TRUE(control.Done());
    }
    // Unbound with the handle's end: the next run starts unstopped.
    EXPECT_FALSE(reporter.ShouldStop());
}

TEST(RunControl, ProgressKeepsPositionAndMaximumTogether) {
    RecordingReporter reporter;
    RunControl control(PreparedRun{}, RunControl::Borrowed(reporter));
    EXPECT_EQ(control.CurrentProgress().position, 0);
    EXPECT_EQ(control.CurrentProgress().maximum, 0);
    const RunControl::Progress cases[] = {{0, 100}, {37, 100}, {2147483647, 2147483647}, {5, 0}};
    for (const RunControl::Progress& c : cases) {
        control.SetProgress(c.position, c.maximum);
        EXPECT_EQ(control.CurrentProgress().position, c.position);
        EXPECT_EQ(control.CurrentProgress().maximum, c.maximum);
    }
    // What the run's reporter is told lands in the handle.
    reporter.Progress(4, 9);
    EXPECT_EQ(control.CurrentProgress().position, 4);
    EXPECT_EQ(control.CurrentProgress().maximum, 9);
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
