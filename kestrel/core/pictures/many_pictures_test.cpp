// The picture step over a folder of many pictures, conversion on, a worker on
// every core: pictures shrunk side by side all the time, as a price list with
// a picture for each of thousands of products gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/stage/prepared_run.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ManyPicturesTest, EveryCoreShrinksPicturesAtOnce) {
    // Small pictures, so that the pictures' work is mostly the library's
    // operations being made and freed.
    constexpr int count = 600;
    testsupport::TempDir dir;
    const fs::path pics = dir / "pics";
    const fs::path out = dir / "out";
    fs::create_directories(pics);
    fs::create_directories(out / "Image01");
    platform::PixelImage picture(64, 48, 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    platform::SaveJpeg(picture, pics / "p0.jpg", 90);
    for (int i = 1; i < count; ++i) fs::copy_file(pics / "p0.jpg", pics / ("p" + std::to_string(i) + ".jpg"));

    kestrel::PreparedRun run;
    run.settings.PictureFolder = pics.string();
    run.settings.OutFolder = out.string();
    run.settings.TmplNamePict = "articul.jpg";
    run.settings.ConvertPicture = true;
    run.settings.WidthSmallPict = "16";
    run.settings.HeightSmallPict = "16";
    run.settings.WidthBigPict = "32";
    run.settings.HeightBigPict = "32";
    kestrel::PictureStep step;  // a worker for each usable core
    kestrel::testing::RecordingReporter reporter;
    int copies = 0;
    step.BeginRun(run);
    for (int i = 0; i < count; ++i) {
        const std::string article = "p" + std::to_string(i);
        ASSERT_EQ(step.Process(article, {}, {}, copies), std::vector<std::string>{article});
    }
    ASSERT_TRUE(step.FinishRun(reporter));
    EXPECT_EQ(copies, 3 * count);

    // The small and big copies shrunk, the full-size one kept (every tenth
    // picture: reading a header costs what working a picture this small does).
    int wrong = 0;
    for (int i = 0; i < count; i += 10) {
        const std::string base = (out / "Image01" / ("p" + std::to_string(i))).string();
        const platform::PictureInfo small = platform::ReadPictureInfo(base + "s.jpg");
        const platform::PictureInfo big = platform::ReadPictureInfo(base + ".jpg");
        const platform::PictureInfo full = platform::ReadPictureInfo(base + "_big.jpg");
        if (small.width != 16 || small.height != 12 || big.width != 32 || big.height != 24 || full.width != 64)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
