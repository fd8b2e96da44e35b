#include "kestrel/core/pictures/picture_index.h"
#include "kestrel/core/pictures/product_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/pictures/picture_processing.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/picture_step_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::PictureStep;
using kestrel::PreparedRun;
using kestrel::testing::PictureStepTest;
using kestrel::testing::Plain;
using kestrel::testing::RecordingReporter;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST_F(PictureStepTest, OneProductWithALandscapeJpegAndASquarePng) {
    platform::SaveJpeg(Plain(1000, 500, 200, 10, 10), pics / "1234.jpg", 90);
    platform::SavePicture(Plain(400, 400, 10, 10, 200), pics / "1234_x.png");
    PictureStep step(2);
    step.BeginRun(run);
    EXPECT_EQ(Process(step, "1234"), (std::vector<std::string>{"1234_1", "1234_2"}));
    EXPECT_EQ(copies, 6);
    ASSERT_TRUE(step.FinishRun(reporter));
    EXPECT_EQ(Info("1234_1.jpg").width, 300);
    EXPECT_EQ(Info("1234_1s.jpg").width, 150);
    EXPECT_EQ(Info("1234_1_big.jpg").width, 1000);
    EXPECT_EQ(ReadFile(out / "Image01" / "1234_1_big.jpg"), ReadFile(pics / "1234.jpg"));
    EXPECT_EQ(Info("1234_2.jpg").kind, platform::PictureKind::Jpeg);
    EXPECT_EQ(Info("1234_2.jpg").width, 300);
    EXPECT_EQ(Info("1234_2s.jpg").width, 150);
    EXPECT_EQ(Info("1234_2_big.jpg").width, 400);
    EXPECT_EQ(reporter.statuses.back(), "");
}

TEST_F(PictureStepTest, TheLaterRowWinsATargetName) {
    // "AB 12" and "AB_12" both write AB_12*.jpg; the first row's work is still
    // queued when the second row takes the names over.
    platform::SaveJpeg(Plain(600, 300, 255, 0, 0), pics / "AB 12.jpg", 90);
    platform::SaveJpeg(Plain(600, 300, 0, 0, 255), pics / "AB_12.jpg", 90);
    run.settings.TmplNamePict = "articul.jpg";
    PictureStep step(2);
    step.BeginRun(run);
    step.HoldWorkers(true);
    EXPECT_EQ(Process(step, "AB 12"), (std::vector<std::string>{"AB_12"}));
    EXPECT_EQ(Process(step, "AB_12"), (std::vector<std::string>{"AB_12"}));
    step.HoldWorkers(false);
    ASSERT_TRUE(step.FinishRun(reporter));
    const PixelImage big = platform::DecodePicture(out / "Image01" / "AB_12.jpg");
    EXPECT_EQ(big.width, 300);
    EXPECT_GT(big.Pixel(150, 75)[2], 200);  // blue: the second row's picture
    EXPECT_EQ(ReadFile(out / "Image01" / "AB_12_big.jpg"), ReadFile(pics / "AB_12.jpg"));
}

// Two runs at once (a scheduled run beside the interactive one) share the
// process's picture pool, each its own pictures in its own folder; a stop of
// one leaves the other's work alone.
TEST_F(PictureStepTest, TwoRunsAtOnceEachGetTheirPictures) {
    const fs::path pics2 = dir / "pics2";
    const fs::path out2 = dir / "out2";
    fs::create_directories(pics2);
    fs::create_directories(out2 / "Image01");
    for (int i = 0; i < 6; ++i) {
        platform::SaveJpeg(Plain(400 + 10 * i, 200, 200, 10, 10), pics / (std::to_string(i) + ".jpg"), 90);
        platform::SaveJpeg(Plain(200, 400 + 10 * i, 10, 10, 200), pics2 / (std::to_string(i) + ".jpg"), 90);
    }
    PreparedRun second = run;
    second.settings.PictureFolder = pics2.string();
    second.settings.OutFolder = out2.string();
    PictureStep first(0), other(2), stopped(1);
    PreparedRun third = run;
    third.settings.OutFolder = (dir / "out3").string();
    fs::create_directories(dir / "out3" / "Image01");
    RecordingReporter stopping;
    third.stop = stopping.StopToken();  // as the run's handle gives it
    stopped.BeginRun(third);
    stopped.HoldWorkers(true);
    Process(stopped, "0");
    bool otherFinished = false;
    {
        const std::jthread beside = OtherRunBeside(other, second, otherFinished);
        first.BeginRun(run);
        for (int i = 0; i < 6; ++i) Process(first, std::to_string(i));
        ASSERT_TRUE(first.FinishRun(reporter));
        stopping.stopAfterSteps = 0;
        EXPECT_FALSE(stopped.FinishRun(stopping));
    }
    EXPECT_TRUE(otherFinished);
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        EXPECT_EQ(Info(name).width, 300) << name;
        EXPECT_EQ(platform::ReadPictureInfo(out2 / "Image01" / name).height, 300) << name;
        EXPECT_EQ(platform::ReadPictureInfo(out2 / "Image01" / (std::to_string(i) + "_big.jpg")).height, 400 + 10 * i);
    }
    // The stopped run's copy was never made: its work had not begun.
    EXPECT_FALSE(fs::exists(dir / "out3" / "Image01" / "0.jpg"));
}

TEST_F(PictureStepTest, StoppingDropsTheWorkNotBegun) {
    platform::SaveJpeg(Plain(800, 400, 1, 2, 3), pics / "1.jpg", 90);
    PictureStep step(1);
    run.stop = reporter.StopToken();  // as the run's handle gives it
    step.BeginRun(run);
    step.HoldWorkers(true);
    Process(step, "1");
    reporter.stopAfterSteps = 0;
    EXPECT_FALSE(step.FinishRun(reporter));
    // The copies were never made.
    EXPECT_TRUE(fs::is_empty(out / "Image01"));
}

// The workers of every run reserve each picture's memory in one budget: two
// runs at once with more pictures than fit in it get all their pictures made,
// while what they hold together never passes it; a picture larger than the
// whole budget is made alone.
TEST_F(PictureStepTest, PicturesInHandStayWithinTheMemoryBudget) {
    run.settings.UseWaterMark = true;  // the whole picture is decoded
    run.settings.TextLogo = "Orvalis";
    const fs::path pics2 = dir / "pics2";
    fs::create_directories(pics2);
    for (int i = 0; i < 6; ++i) {
        platform::SaveJpeg(Plain(800, 600, 200, 10, 10), pics / (std::to_string(i) + ".jpg"), 90);
        platform::SaveJpeg(Plain(600, 800, 10, 10, 200), pics2 / (std::to_string(i) + ".jpg"), 90);
    }
    const std::uint64_t one = kestrel::PictureWorkBytes(platform::ReadPictureInfo(pics / "0.jpg"), {}, false,
                                                        kestrel::ReadPictureWork(run.settings));
    struct Case {
        std::uint64_t limit;
        const char* what;
    };
    for (const Case c : {Case{one * 5 / 2, "two pictures at once"}, Case{one / 2, "one picture at once, alone"}}) {
        platform::ByteBudget budget(c.limit);
        PreparedRun second = run;
        second.settings.PictureFolder = pics2.string();
        second.settings.OutFolder = (dir / "out2").string();
        fs::remove_all(out / "Image01");
        fs::remove_all(dir / "out2");
        fs::create_directories(out / "Image01");
        fs::create_directories(dir / "out2" / "Image01");
        PictureStep first(4, &budget), other(4, &budget);
        bool otherFinished = false;
        {
            const std::jthread beside = OtherRunBeside(other, second, otherFinished);
            first.BeginRun(run);
            for (int i = 0; i < 6; ++i) Process(first, std::to_string(i));
            EXPECT_TRUE(first.FinishRun(reporter)) << c.what;
        }
        EXPECT_TRUE(otherFinished) << c.what;
        const platform::ByteBudget::Usage u = budget.Counts();
        EXPECT_EQ(u.granted, 12u) << c.what;  // every picture reserved its memory
        EXPECT_LE(u.peak, c.limit) << c.what;
        EXPECT_GE(u.peak, std::min(one, c.limit)) << c.what;
        EXPECT_EQ(u.held, 0u) << c.what;
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::to_string(i) + ".jpg";
            EXPECT_EQ(Info(name).width, 300) << c.what << " " << name;
            EXPECT_EQ(platform::ReadPictureInfo(dir / "out2" / "Image01" / name).height, 300) << c.what << " " << name;
        }
    }
}

// A stop reaches a worker that waits for memory another run holds: the run
// ends as stopped, its copies stay as copied (or were never made), and the
// other run's memory is untouched.
TEST_F(PictureStepTest, AStopEndsTheWaitForMemory) {
    for (int i = 0; i < 3; ++i) platform::SaveJpeg(Plain(800, 400, 1, 2, 3), pics / (std::to_string(i) + ".jpg"), 90);
    platform::ByteBudget budget(1 << 20);
    platform::ByteBudget::Reservation others = budget.Reserve(1 << 20);  // another run's pictures
    PictureStep step(2, &budget);
    run.stop = reporter.StopToken();  // as the run's handle gives it
    step.BeginRun(run);
    for (int i = 0; i < 3; ++i) Process(step, std::to_string(i));
    while (budget.Counts().waiting == 0) std::this_thread::yield();  // a worker waits for memory
    reporter.stopAfterSteps = 0;
    EXPECT_FALSE(step.FinishRun(reporter));
    for (int i = 0; i < 3; ++i) {
        const fs::path copy = out / "Image01" / (std::to_string(i) + ".jpg");
        if (fs::exists(copy)) {
            EXPECT_EQ(ReadFile(copy), ReadFile(pics / (std::to_string(i) + ".jpg")));
        }
    }
    const platform::ByteBudget::Usage u = budget.Counts();
    EXPECT_EQ(u.held, std::uint64_t{1} << 20);
    EXPECT_EQ(u.waiting, 0u);
    EXPECT_EQ(u.granted, 1u);
}

TEST_F(PictureStepTest, ASettingThatIsNotANumberEndsTheRunAtTheFirstPicture) {
    run.settings.WidthSmallPict = "abc";
    platform::SaveJpeg(Plain(80, 40, 1, 2, 3), pics / "1.jpg", 90);
    PictureStep step(1);
    step.BeginRun(run);
    EXPECT_TRUE(Process(step, "nothing").empty());  // no pictures: nothing to say yet
    EXPECT_THROW(Process(step, "1"), kestrel::PictureStepError);
}

TEST_F(PictureStepTest, ConversionOffMakesPlainCopies) {
    run.settings.ConvertPicture = false;
    WriteFile(pics / "77_smpi.jpg", "small bytes");
    WriteFile(pics / "77_bigi.jpg", "big bytes");
    PictureStep step(1);
    step.BeginRun(run);
    EXPECT_EQ(Process(step, "77"), (std::vector<std::string>{"77"}));
    EXPECT_EQ(copies, 3);
    ASSERT_TRUE(step.FinishRun(reporter));
    EXPECT_EQ(ReadFile(out / "Image01" / "77s.jpg"), "small bytes");
    EXPECT_EQ(ReadFile(out / "Image01" / "77.jpg"), "big bytes");
    EXPECT_EQ(ReadFile(out / "Image01" / "77_big.jpg"), "big bytes");
}

// A YML offer's pictures are the files the reader stored for it: offer "k"
// never takes offer "ka"'s, whatever the picture template.
TEST_F(PictureStepTest, AYmlOfferTakesTheFilesTheReaderGaveIt) {
    const fs::path yml = dir / "yml";
    fs::create_directories(yml);
    for (const char* name : {"k_smpi.jpg", "k_bigi.jpg", "ka_smpi.jpg", "ka_bigi.jpg", "k_1_bigi.jpg"})
        WriteFile(yml / name, name);
    run.settings.ConvertPicture = false;
    PictureStep step;
    step.BeginRun(run);
    const std::vector<std::string> names =
        step.ProcessFiles("k", {}, yml, {"k_smpi.jpg", "k_bigi.jpg", "k_1_smpi.jpg"}, copies);
    EXPECT_EQ(names, std::vector<std::string>{"k"});
    EXPECT_EQ(copies, 3);
    // Names outside the folder are no pictures of it.
    EXPECT_TRUE(step.ProcessFiles("ka", {}, yml, {"../yml/ka_smpi.jpg"}, copies).empty());
    ASSERT_TRUE(step.FinishRun(reporter));
    EXPECT_EQ(ReadFile(out / "Image01" / "ks.jpg"), "k_smpi.jpg");
    EXPECT_EQ(ReadFile(out / "Image01" / "k.jpg"), "k_bigi.jpg");
    EXPECT_EQ(ReadFile(out / "Image01" / "k_big.jpg"), "k_bigi.jpg");
    // The template would have taken "ka"'s and the numbered one as well.
    EXPECT_EQ(kestrel::PictureFolderIndex(yml, "articul*.*", false).Find("k").size(), 5u);
}

}  // namespace
