/*
 * Checks the picture operations from outside: the tests write small pictures into a temporary
 * directory, run an operation on them and read the resulting file back for its size, kind, bytes
 * or pixels. The pictures are mostly one flat colour, so a single probed pixel tells whether the
 * picture or the logo shows there. The logo's placement and the alpha multiplication are checked
 * without files, on exact numbers. Colours that went through a lossy format are compared with a
 * tolerance, while sizes, frame pauses and files that must stay untouched are compared exactly.
 */
#include "quillon/picture_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/imaging/bmp_codec.h"
#include "platform/imaging/imaging.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Fills a whole image with one colour. It writes three colour bytes per pixel, so channels must be
// 3 or 4; the alpha argument counts only with 4 and is ignored otherwise.
PixelImage Plain(int w, int h, int channels, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    PixelImage image(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = image.Pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b;
            if (channels == 4) p[3] = a;
        }
    return image;
}

// The closing slash is needed because ResizePicture joins the folder and the file name as they
// are, without putting a separator between them.
std::string Folder(const TempDir& dir) { return dir.path().string() + "/"; }

// DecodeFrames without a bound of its own on the frames' bytes.
constexpr std::uint64_t kAnyBytes = std::uint64_t{1} << 40;

// The defaulted comparison lets the tests check width and height in one EXPECT_EQ.
struct Size {
    int w, h;
    bool operator==(const Size&) const = default;
};
Size SizeOf(const fs::path& file) {
    const auto info = platform::ReadPictureInfo(file);
    return {info.width, info.height};
}

// Each row gives a source size, the two bounds and the size expected on disk. For 400 x 300 within
// 100 x 100 the width bound applies, and the height becomes 300 · 100 / 400 = 75. For 1000 x 1
// with bound 300 the height would be 0.3, so it is held at 1.
TEST(ResizePicture, SizesFollowTheBoundsAndNeverEnlarge) {
    struct Case {
        Size source;
        int boundW, boundH;
        std::optional<Size> written;  // nothing when no file is written
    } cases[] = {
        {{400, 300}, 100, 100, Size{100, 75}},   // landscape gets the width
        {{300, 400}, 100, 100, Size{75, 100}},   // portrait gets the height
        {{80, 60}, 100, 100, Size{80, 60}},      // fits: written unchanged in size
        {{80, 80}, 100, 100, std::nullopt},      // square within the bound: nothing
        {{200, 200}, 100, 50, Size{100, 100}},   // a square ignores the height bound
        {{150, 100}, 200, 50, Size{150, 100}},   // a landscape ignores the height bound
        {{1000, 1}, 300, 300, Size{300, 1}},     // a side of 0 becomes 1
    };
    for (const Case& c : cases) {
        // Each case has a directory of its own, so a photo_s.jpg written by an earlier case cannot
        // hide that a later one wrote nothing.
        TempDir dir;
        platform::SaveJpeg(Plain(c.source.w, c.source.h, 3, 90, 140, 200), dir / "photo.jpg", 90);
        quillon::ResizePicture(Folder(dir), "photo.jpg", "", c.boundW, c.boundH);
        const fs::path target = dir / "photo_s.jpg";
        // Compares existence in both directions, and being an ASSERT it ends the test before the
        // size of a file that is not there would be read.
        ASSERT_EQ(fs::exists(target), c.written.has_value()) << c.source.w << "x" << c.source.h;
        if (c.written) {
            EXPECT_EQ(SizeOf(target), *c.written) << c.source.w << "x" << c.source.h;
            EXPECT_EQ(platform::ReadPictureInfo(target).kind, platform::PictureKind::Jpeg);
        }
    }
}

TEST(ResizePicture, TargetNamesAndFormats) {
    TempDir dir;
    platform::SaveJpeg(Plain(400, 300, 3, 10, 20, 30), dir / "a.b.jpg", 90);
    // A new name with the png extension writes a PNG; blanks around names go.
    quillon::ResizePicture("  " + Folder(dir) + " ", " a.b.jpg", " small.png ", 100, 100);
    // The kind is found from the file's contents, not from its extension; the watermark tests rely
    // on this when they find a JPEG under a .gif name.
    EXPECT_EQ(platform::ReadPictureInfo(dir / "small.png").kind, platform::PictureKind::Png);
    // The parentheses around Size keep the comma within its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(SizeOf(dir / "small.png"), (Size{100, 75}));
    // With no new name a.b.jpg gives a_s.b, which names no format: nothing.
    quillon::ResizePicture(Folder(dir), "a.b.jpg", "", 100, 100);
    EXPECT_FALSE(fs::exists(dir / "a_s.b"));
    // No dot and no new name: the error that reaches the host.
    EXPECT_THROW(quillon::ResizePicture(Folder(dir), "nodot", "", 100, 100), std::runtime_error);
    // Nothing to read: silent.
    EXPECT_NO_THROW(quillon::ResizePicture(Folder(dir), "missing.jpg", "", 100, 100));
    // An empty file name has no dot either, yet this call must stay silent: the missing-dot error
    // is meant for a name that was really given.
    EXPECT_NO_THROW(quillon::ResizePicture("", "", "", 100, 100));
    EXPECT_FALSE(fs::exists(dir / "missing_s.jpg"));
}

// Covers a source that is neither JPEG nor GIF together with a folder written in the Windows
// manner. Every slash of the path is turned, not just the last, so the whole path has to be
// understood with backslashes.
TEST(ResizePicture, BmpSourceAndBackslashFolder) {
    TempDir dir;
    WriteFile(dir / "p.bmp", platform::EncodeBmp(Plain(300, 400, 3, 1, 2, 3)));
    std::string folder = Folder(dir);
    for (char& c : folder)
        if (c == '/') c = '\\';
    quillon::ResizePicture(folder, "p.bmp", "p.jpg", 100, 100);
    // The source is portrait, so the height bound gives 100 and the width follows as 300 · 100 /
    // 400 = 75.
    EXPECT_EQ(SizeOf(dir / "p.jpg"), (Size{75, 100}));
}

// The colour near (x, y), allowing for JPEG's small changes.
::testing::AssertionResult Near(const PixelImage& image, int x, int y, int r, int g, int b) {
    // The channel bytes are promoted to int before the subtraction, so a pixel darker than
    // expected gives a negative difference and does not wrap round. Each channel may be off by up
    // to 12 on its own.
    const auto* p = image.Pixel(x, y);
    if (std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12)
        return ::testing::AssertionSuccess();
    // The casts to int make the message show the channels as numbers; a byte sent to the stream
    // directly would be printed as a character.
    return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << ","
                                         << int(p[2]) << " instead of " << r << "," << g << "," << b;
}

// Three 40 x 30 frames, red, green and blue, shown 100, 200 and 300 ms, the
// animation played 3 times; made with another program than ours.
const fs::path kThreeFrames = testsupport::SourceDir() / "quillon" / "testdata" / "three_frames.gif";

// Resizes the same animation once with a real shrink and once with bounds it already fits, since
// both ways must keep all the frames. The last part then writes it to a PNG, where just the first
// frame may remain.
TEST(ResizePicture, AnimatedGifKeepsEveryFrameInAGifTarget) {
    struct Case {
        int boundW, boundH;
        Size frame;
    } cases[] = {
        {20, 20, {20, 15}},     // landscape: the width bound
        {100, 100, {40, 30}},   // fits: every frame written unchanged in size
    };
    // In the order of the frames in the test file, so comparing by index also catches frames that
    // were swapped or repeated.
    const std::uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const Case& c : cases) {
        TempDir dir;
        fs::copy_file(kThreeFrames, dir / "anim.gif");
        quillon::ResizePicture(Folder(dir), "anim.gif", "", c.boundW, c.boundH);
        const fs::path target = dir / "anim_s.gif";
        ASSERT_TRUE(fs::exists(target)) << c.boundW;
        EXPECT_EQ(platform::ReadPictureInfo(target).kind, platform::PictureKind::Gif);
        const platform::PictureFrames frames = platform::DecodeFrames(target, kAnyBytes);
        // Must stay an ASSERT: the loop below indexes three frames and would read past the end of
        // a shorter list.
        ASSERT_EQ(frames.frames.size(), 3u) << c.boundW;
        for (std::size_t i = 0; i < 3; ++i) {
            const PixelImage& frame = frames.frames[i];
            EXPECT_EQ((Size{frame.width, frame.height}), c.frame) << c.boundW << " frame " << i;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(frame.Pixel(frame.width / 2, frame.height / 2)[ch], colours[i][ch], 8)
                    << c.boundW << " frame " << i;
        }
        // The pauses are in milliseconds and belong to the frames by position; together with the
        // repeat count they show that the timing survives the resize as well as the pictures.
        EXPECT_EQ(frames.delays, (std::vector<int>{100, 200, 300}));
        EXPECT_EQ(frames.loop, 3);
    }
    // A target of another format holds one picture: the first frame.
    TempDir dir;
    fs::copy_file(kThreeFrames, dir / "anim.gif");
    // Calls the file-level function directly because its result tells whether a file was written,
    // which ResizePicture does not return.
    ASSERT_TRUE(quillon::ResizePictureFile((dir / "anim.gif").string(), (dir / "first.png").string(), 20, 20));
    const platform::PictureFrames first = platform::DecodeFrames(dir / "first.png", kAnyBytes);
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ((Size{first.frames[0].width, first.frames[0].height}), (Size{20, 15}));
    // The middle of the 20 x 15 picture; red proves that it came from the first of the red, green
    // and blue frames.
    EXPECT_TRUE(Near(first.frames[0], 10, 7, 255, 0, 0));
}

// A resize that fails must not cost the user an earlier result, so the target is created
// beforehand with known bytes and compared afterwards.
TEST(ResizePicture, FailedWriteKeepsTheOldTarget) {
    TempDir dir;
    platform::SaveJpeg(Plain(400, 300, 3, 10, 20, 30), dir / "photo.jpg", 90);
    WriteFile(dir / "photo_s.jpg", "the old copy");
    // Begins with the bytes of a JPEG header and goes on with text, so the file looks like a JPEG
    // but has no picture to decode.
    WriteFile(dir / "broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "garbage");
    EXPECT_FALSE(quillon::ResizePictureFile((dir / "broken.jpg").string(), (dir / "photo_s.jpg").string(), 100, 100));
    EXPECT_EQ(ReadFile(dir / "photo_s.jpg"), "the old copy");
}

// The percent applies to the picture's shorter side. For 800 x 600 at 10 the logo is 60 high and,
// with its ratio of 0.50, 60 / 0.50 = 120 wide; the bottom right corner with a margin of 10 is
// then 800 - 120 - 10 = 670 and 600 - 60 - 10 = 530. For 600 x 800 the width is 60 and the height
// 30, centred at (600 - 60) / 2 = 270 and (800 - 30) / 2 = 385.
TEST(PlaceLogo, SizesAndCorners) {
    struct Case {
        int pw, ph, lw, lh, size, position;
        quillon::LogoPlacement expected;
    } cases[] = {
        {800, 600, 200, 100, 10, 2, {670, 530, 120, 60}},
        {600, 800, 200, 100, 10, 4, {270, 385, 60, 30}},
        {800, 600, 200, 100, 10, 0, {10, 10, 120, 60}},
        {800, 600, 200, 100, 10, 1, {10, 530, 120, 60}},
        {800, 600, 200, 100, 10, 3, {670, 10, 120, 60}},
        {800, 600, 200, 100, 10, 7, {0, 0, 120, 60}},
        {500, 500, 200, 100, 10, 0, {10, 10, 50, 25}},     // a square picture goes by its width
        {800, 600, 300, 100, 10, 0, {10, 10, 182, 60}},    // r = 0.33: 60 / 0.33 rounds to 182
        {800, 600, 200, 100, 0, 0, {10, 10, 1, 1}},        // sides of 0 become 1
    };
    for (const Case& c : cases) {
        const auto got = quillon::PlaceLogo(c.pw, c.ph, c.lw, c.lh, c.size, c.position);
        // Reading through an empty optional below would be undefined, so a missing placement ends
        // the test here.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->left, c.expected.left) << c.pw << "x" << c.ph << " pos " << c.position;
        EXPECT_EQ(got->top, c.expected.top) << c.pw << "x" << c.ph << " pos " << c.position;
        EXPECT_EQ(got->width, c.expected.width) << c.pw << "x" << c.ph << " pos " << c.position;
        EXPECT_EQ(got->height, c.expected.height) << c.pw << "x" << c.ph << " pos " << c.position;
    }
    // Wider than 200 times its height: the ratio rounds to 0.00.
    EXPECT_FALSE(quillon::PlaceLogo(800, 600, 1000, 4, 10, 0).has_value());
}

// The values pin down that the division cuts off and does not round: 254 · 128 / 255 is 127.49 and
// gives 127, while 254 · 1 / 255 is 0.996 and gives 0. Alpha itself must come out unchanged, also
// where it is 0.
TEST(PremultiplyAlpha, EachColourTimesAlphaDiv255) {
    PixelImage logo(4, 1, 4);
    // Replaces the whole buffer, so the list must hold exactly 4 pixels of 4 bytes to agree with
    // the image's size.
    logo.pixels = {200, 100, 50, 255, 200, 100, 50, 0, 255, 254, 1, 128, 254, 254, 254, 1};
    quillon::PremultiplyAlpha(logo);
    EXPECT_EQ(logo.pixels, (std::vector<std::uint8_t>{200, 100, 50, 255, 0, 0, 0, 0, 128, 127, 0, 128, 0, 0, 0, 1}));
}


// Probes lie about six pixels to either side of the logo's edges, near enough to notice a
// misplaced logo and far enough to avoid the blur that scaling and JPEG leave along an edge.
TEST(WatermarkPicture, LogoIsDrawnWhereThePartPlacesIt) {
    TempDir dir;
    platform::SaveJpeg(Plain(800, 600, 3, 0, 0, 255), dir / "pic.jpg", 90);
    platform::SavePicture(Plain(200, 100, 4, 255, 0, 0), dir / "logo.png");
    quillon::WatermarkPicture((dir / "pic.jpg").string(), (dir / "logo.png").string(), 2, 255, 10);
    const PixelImage out = platform::DecodePicture(dir / "pic.jpg");
    // Drawn 120 x 60 at (670, 530).
    EXPECT_TRUE(Near(out, 676, 536, 255, 0, 0));
    // The logo covers x from 670 to 789 and y from 530 to 589, so this point is just inside its
    // bottom right corner.
    EXPECT_TRUE(Near(out, 784, 584, 255, 0, 0));
    EXPECT_TRUE(Near(out, 664, 560, 0, 0, 255));
    EXPECT_TRUE(Near(out, 796, 560, 0, 0, 255));
    EXPECT_TRUE(Near(out, 730, 524, 0, 0, 255));
    EXPECT_TRUE(Near(out, 730, 596, 0, 0, 255));

    // Portrait, centre: 60 x 30 at (270, 385); half opacity mixes the colours.
    platform::SaveJpeg(Plain(600, 800, 3, 0, 0, 255), dir / "tall.jpg", 90);
    quillon::WatermarkPicture((dir / "tall.jpg").string(), (dir / "logo.png").string(), 4, 128, 10);
    const PixelImage tall = platform::DecodePicture(dir / "tall.jpg");
    // Red at opacity 128 gives 255 · 128 / 255 = 128, and the blue beneath keeps 255 · 127 / 255 =
    // 127.
    EXPECT_TRUE(Near(tall, 300, 400, 128, 0, 127));
    EXPECT_TRUE(Near(tall, 264, 400, 0, 0, 255));
    EXPECT_TRUE(Near(tall, 300, 379, 0, 0, 255));
}

// Uses the same placement for a logo with an alpha channel and for one without, so the two results
// differ only by what the alpha does.
TEST(WatermarkPicture, TransparencyAndLogoWithoutAlpha) {
    TempDir dir;
    // Left half transparent, right half opaque green.
    PixelImage logo = Plain(100, 50, 4, 0, 255, 0);
    // Only the alpha is set to 0 and the colour stays green, so a blend that ignored alpha would
    // turn the left half green and fail the first probe.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) logo.Pixel(x, y)[3] = 0;
    platform::SavePicture(logo, dir / "half.png");
    platform::SavePicture(Plain(100, 50, 3, 0, 255, 0), dir / "opaque.png");
    platform::SaveJpeg(Plain(400, 400, 3, 255, 255, 255), dir / "a.jpg", 90);
    platform::SaveJpeg(Plain(400, 400, 3, 255, 255, 255), dir / "b.jpg", 90);
    // Square: width 400·50% = 200, height 100, at (10, 10).
    quillon::WatermarkPicture((dir / "a.jpg").string(), (dir / "half.png").string(), 0, 255, 50);
    quillon::WatermarkPicture((dir / "b.jpg").string(), (dir / "opaque.png").string(), 0, 255, 50);
    const PixelImage a = platform::DecodePicture(dir / "a.jpg");
    const PixelImage b = platform::DecodePicture(dir / "b.jpg");
    // The logo spans x from 10 to 209 and its transparent half ends at 109, so x = 50 must show
    // the white picture and x = 160 the green half.
    EXPECT_TRUE(Near(a, 50, 60, 255, 255, 255));
    EXPECT_TRUE(Near(a, 160, 60, 0, 255, 0));
    // Without an alpha channel the logo counts as fully opaque, so the same point is green here.
    EXPECT_TRUE(Near(b, 50, 60, 0, 255, 0));
    EXPECT_TRUE(Near(b, 160, 60, 0, 255, 0));
}

TEST(WatermarkPicture, GifBecomesJpegUnderItsOldName) {
    TempDir dir;
    platform::SavePicture(Plain(300, 200, 3, 0, 0, 255), dir / "pic.gif");
    platform::SavePicture(Plain(20, 10, 4, 255, 0, 0), dir / "logo.png");
    quillon::WatermarkPicture((dir / "pic.gif").string(), (dir / "logo.png").string(), 0, 255, 10);
    EXPECT_EQ(platform::ReadPictureInfo(dir / "pic.gif").kind, platform::PictureKind::Jpeg);
    // Opacity 0 leaves the look but the file is written again (now at quality 90).
    platform::SaveJpeg(Plain(300, 200, 3, 0, 0, 255), dir / "q50.jpg", 50);
    // The file starts at quality 50, so writing it again at 90 has to change its bytes even though
    // nothing visible is drawn.
    const std::string before = ReadFile(dir / "q50.jpg");
    quillon::WatermarkPicture((dir / "q50.jpg").string(), (dir / "logo.png").string(), 0, 0, 10);
    EXPECT_NE(ReadFile(dir / "q50.jpg"), before);
    // The logo would cover (10, 10) to (49, 29), so this point lies under it and must still be
    // blue.
    EXPECT_TRUE(Near(platform::DecodePicture(dir / "q50.jpg"), 20, 12, 0, 0, 255));
}

// The logo is 50 percent of the height, 15, and so 30 wide. Centred on the 40 x 30 picture it
// leaves the corner at (2, 2) free to show the frame's own colour.
TEST(WatermarkPicture, AnimatedGifBecomesOneJpegPicture) {
    TempDir dir;
    fs::copy_file(kThreeFrames, dir / "anim.gif");
    platform::SavePicture(Plain(20, 10, 4, 255, 255, 255), dir / "logo.png");
    quillon::WatermarkPicture((dir / "anim.gif").string(), (dir / "logo.png").string(), 4, 255, 50);
    EXPECT_EQ(platform::ReadPictureInfo(dir / "anim.gif").kind, platform::PictureKind::Jpeg);
    const PixelImage picture = platform::DecodePicture(dir / "anim.gif");
    EXPECT_EQ((Size{picture.width, picture.height}), (Size{40, 30}));
    EXPECT_TRUE(Near(picture, 2, 2, 255, 0, 0));      // the first frame
    EXPECT_TRUE(Near(picture, 20, 15, 255, 255, 255));  // under the logo
}

// For every pair here the call must return without an exception and leave the picture's bytes
// alone. Comparing bytes and not pixels also catches a picture that was merely saved again.
TEST(WatermarkPicture, OtherInputsLeaveThePictureAsItWas) {
    TempDir dir;
    platform::SavePicture(Plain(200, 100, 4, 255, 0, 0), dir / "logo.png");
    platform::SaveJpeg(Plain(200, 100, 3, 255, 0, 0), dir / "logo.jpg", 90);
    platform::SavePicture(Plain(1000, 4, 4, 255, 0, 0), dir / "wide.png");
    platform::SavePicture(Plain(300, 200, 3, 0, 0, 255), dir / "pic.png");
    WriteFile(dir / "pic.bmp", platform::EncodeBmp(Plain(300, 200, 3, 0, 0, 255)));
    platform::SaveJpeg(Plain(300, 200, 3, 0, 0, 255), dir / "pic.jpg", 90);
    struct Case {
        const char* picture;
        const char* logo;
    } cases[] = {
        {"pic.png", "logo.png"},      // a PNG picture
        {"pic.bmp", "logo.png"},      // a BMP picture
        {"pic.jpg", "missing.png"},   // no logo
        {"pic.jpg", "logo.jpg"},      // a logo that is no PNG
        {"pic.jpg", "wide.png"},      // the ratio rounds to 0.00
        {"missing.jpg", "logo.png"},  // no picture
    };
    for (const Case& c : cases) {
        const fs::path picture = dir / c.picture;
        // A picture that does not exist reads as an empty string before and after, so the last
        // case also fails if the call creates a file with content.
        const std::string before = fs::exists(picture) ? ReadFile(picture) : "";
        quillon::WatermarkPicture(picture.string(), (dir / c.logo).string(), 2, 255, 10);
        EXPECT_EQ(fs::exists(picture) ? ReadFile(picture) : "", before) << c.picture << " + " << c.logo;
    }
}

}  // namespace
