/*
 * Runs the picture step on real files in a temporary folder and checks what ends up in
 * out/Image01. A test writes its sources into pics, adjusts run.settings, then calls BeginRun,
 * Process for an article and FinishRun. Settings are changed before BeginRun, and resized results
 * are read after FinishRun because the resizing is queued for workers. The last test instead hands
 * the step to DoProcess as a hook and checks the outcome of a whole run.
 */
#include "kestrel/core/product_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrel/core/import_run.h"
#include "kestrel/core/run_preparation.h"
#include "kestrel/core/run_test_reporter.h"
#include "platform/imaging.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::PictureStep;
using kestrel::PreparedRun;
using kestrel::testing::RecordingReporter;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Gives all pixels one colour, so a test can tell from a single pixel which source a result came
// from. A pixel is three bytes in the order r, g, b, hence the step of 3.
PixelImage Plain(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    PixelImage p(w, h, 3);
    for (std::size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
    }
    return p;
}

class PictureStepTest : public ::testing::Test {
protected:
    PictureStepTest() {
        fs::create_directories(pics);
        fs::create_directories(out / "Image01");
        run.settings.PictureFolder = pics.string();
        run.settings.OutFolder = out.string();
        run.settings.ConvertPicture = true;
    }
    platform::PictureInfo Info(const std::string& name) { return platform::ReadPictureInfo(out / "Image01" / name); }
    std::vector<std::string> Process(PictureStep& step, const std::string& article) {
        return step.Process(article, {}, {}, copies);
    }

    // Must stay above pics and out: members are initialised in declaration order, and both paths
    // are built from dir.
    TempDir dir;
    fs::path pics = dir / "pics";
    fs::path out = dir / "out";
    PreparedRun run;
    RecordingReporter reporter;
    int copies = 0;
};

TEST_F(PictureStepTest, OneProductWithALandscapeJpegAndASquarePng) {
    platform::SaveJpeg(Plain(1000, 500, 200, 10, 10), pics / "1234.jpg", 90);
    platform::SavePicture(Plain(400, 400, 10, 10, 200), pics / "1234_x.png");
    PictureStep step(2);
    step.BeginRun(run);
    EXPECT_EQ(Process(step, "1234"), (std::vector<std::string>{"1234_1", "1234_2"}));
    // Two pictures with three files each (the plain name, the small one ending in "s" and the
    // full-size one ending in "_big") make 6.
    EXPECT_EQ(copies, 6);
    ASSERT_TRUE(step.FinishRun(reporter));
    EXPECT_EQ(Info("1234_1.jpg").width, 300);
    EXPECT_EQ(Info("1234_1s.jpg").width, 150);
    EXPECT_EQ(Info("1234_1_big.jpg").width, 1000);
    // The full-size file is the source byte for byte, not a JPEG encoded a second time.
    EXPECT_EQ(ReadFile(out / "Image01" / "1234_1_big.jpg"), ReadFile(pics / "1234.jpg"));
    // The source is a PNG, so its bytes cannot simply stay under the .jpg name; the step has to
    // encode them anew.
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
    // Keeps the first row's job in the queue until the second Process call has claimed the same
    // names. Without the hold the first job might already be done, and the takeover would go
    // untested.
    step.HoldWorkers(true);
    EXPECT_EQ(Process(step, "AB 12"), (std::vector<std::string>{"AB_12"}));
    EXPECT_EQ(Process(step, "AB_12"), (std::vector<std::string>{"AB_12"}));
    step.HoldWorkers(false);
    ASSERT_TRUE(step.FinishRun(reporter));
    const PixelImage big = platform::DecodePicture(out / "Image01" / "AB_12.jpg");
    // A 600 by 300 source scaled to width 300 is 150 high, so pixel (150, 75) is its centre. The
    // bound of 200 rather than 255 leaves room for JPEG loss.
    EXPECT_EQ(big.width, 300);
    EXPECT_GT(big.Pixel(150, 75)[2], 200);  // blue: the second row's picture
    EXPECT_EQ(ReadFile(out / "Image01" / "AB_12_big.jpg"), ReadFile(pics / "AB_12.jpg"));
}

TEST_F(PictureStepTest, StoppingDropsTheWorkNotBegun) {
    platform::SaveJpeg(Plain(800, 400, 1, 2, 3), pics / "1.jpg", 90);
    PictureStep step(1);
    step.BeginRun(run);
    step.HoldWorkers(true);
    // Process itself already puts a full copy under 1.jpg; the queued job would later replace it
    // with the resized picture. As the workers are held, that job cannot have begun when the stop
    // arrives.
    Process(step, "1");
    reporter.stopAfterSteps = 0;
    EXPECT_FALSE(step.FinishRun(reporter));
    // The copies stay as copied.
    EXPECT_EQ(ReadFile(out / "Image01" / "1.jpg"), ReadFile(pics / "1.jpg"));
}

TEST_F(PictureStepTest, ASettingThatIsNotANumberEndsTheRunAtTheFirstPicture) {
    // BeginRun accepts the bad width. The error comes from Process, once an article has a picture
    // to resize.
    run.settings.WidthSmallPict = "abc";
    platform::SaveJpeg(Plain(80, 40, 1, 2, 3), pics / "1.jpg", 90);
    PictureStep step(1);
    step.BeginRun(run);
    EXPECT_TRUE(Process(step, "nothing").empty());  // no pictures: nothing to say yet
    EXPECT_THROW(Process(step, "1"), kestrel::PictureStepError);
}

TEST_F(PictureStepTest, ConversionOffMakesPlainCopies) {
    run.settings.ConvertPicture = false;
    // These bytes are no images, so the test passes only if nothing decodes them. The _smpi source
    // fills 77s.jpg, the _bigi source both 77.jpg and 77_big.jpg, which makes 3 copies.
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

TEST_F(PictureStepTest, PicturesOnlyRunMakesTheCopiesAgainFromTheFullSizeOnes) {
    // A folder of earlier results: one product under its three names.
    platform::SaveJpeg(Plain(900, 300, 9, 9, 9), pics / "1234_big.jpg", 90);
    platform::SaveJpeg(Plain(300, 100, 9, 9, 9), pics / "1234.jpg", 90);
    platform::SaveJpeg(Plain(150, 50, 9, 9, 9), pics / "1234s.jpg", 90);
    run.picturesOnly = true;
    run.settings.InputFile = "";
    run.settings.ImportOrder = true;
    // This width applies to 1234.jpg, not to the _big file, which keeps its 900. The old 1234.jpg
    // is 300 wide, so a width of 600 afterwards proves that it was made again.
    run.settings.WidthBigPict = "600";
    PictureStep step(2);
    kestrel::RunHooks hooks;
    hooks.pictures = &step;
    const kestrel::RunOutcome outcome = kestrel::DoProcess(run, reporter, hooks);
    EXPECT_EQ(outcome.end, kestrel::RunEnd::Completed);
    EXPECT_EQ(outcome.fileCounter, 3);
    EXPECT_EQ(Info("1234.jpg").width, 600);
    EXPECT_EQ(Info("1234s.jpg").width, 150);
    EXPECT_EQ(Info("1234_big.jpg").width, 900);
    ASSERT_FALSE(reporter.events.empty());
    EXPECT_EQ(reporter.events.back(), "info|Kestrel|Обработка изображений завершена!");
}

}  // namespace
