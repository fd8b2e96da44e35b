/*
 * Checks the picture step by its arithmetic and by the files it leaves. The size and logo-place
 * tests call the pure functions directly with tables of cases; the file tests write a source into
 * a temporary folder, copy it under three names, run ProcessCopies over them and read the results
 * back. What happened to a copy is judged by its bytes (untouched), its header (size), its first
 * quantisation value (saving quality) or its decoded pixels. Two tests put a byte budget in front
 * of the work, one compares the memory estimate with the decoder's own, and the last one feeds bad
 * settings to ReadPictureWork.
 */
#include "kestrel/core/pictures/picture_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/imaging/bmp_codec.h"
#include "platform/imaging/imaging.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::CopyFile;
using kestrel::CopyKind;
using kestrel::PictureRect;
using kestrel::PictureWork;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

PixelImage Plain(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, int channels = 3) {
    PixelImage p(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.Pixel(x, y);
            px[0] = r;
            px[1] = g;
            px[2] = b;
            // A picture of 3 channels has no fourth byte per pixel: written without this check, it
            // would land in the next pixel's red, and past the end for the last pixel.
            if (channels == 4) px[3] = 255;
        }
    return p;
}

// The first value of the file's first quantisation table: 1 at quality 100,
// 3 at quality 90 (libjpeg's scaling of the standard tables).
int FirstQuantValue(const std::string& jpeg) {
    // The search starts behind the two bytes of the JPEG start marker. After FF DB come two length
    // bytes and one byte for precision and table number, so the first value stands at i + 5, which
    // is also why the loop stops that far from the end.
    for (std::size_t i = 2; i + 5 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDB)
            return static_cast<unsigned char>(jpeg[i + 5]);
    // No table value can be -1, so a copy without a table fails the comparison with 1 or 3.
    return -1;
}

bool IsJpeg(const std::string& bytes) {
    // The casts matter where char is signed: there the byte FF would read as -1 and not equal
    // 0xFF.
    return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

struct Copies {
    fs::path small, full, big;
    std::vector<CopyFile> List() const { return {{small, CopyKind::Small}, {full, CopyKind::Full}, {big, CopyKind::Big}}; }
};

class ProcessCopiesTest : public ::testing::Test {
protected:
    // The source and its three copies, holding the source's bytes.
    Copies CopiesOf(const fs::path& source) {
        // Filled in field order, so A_big.jpg is the full copy and A.jpg the big one; the names
        // alone suggest otherwise. They end in .jpg whatever the source's format is.
        Copies c{dir / "As.jpg", dir / "A_big.jpg", dir / "A.jpg"};
        // Overwriting lets a test call this again to start from fresh copies; without the option
        // the second call would throw because the files exist.
        for (const fs::path& p : {c.small, c.full, c.big})
            fs::copy_file(source, p, fs::copy_options::overwrite_existing);
        return c;
    }
    // The bounds stay at their defaults, 150 x 150 for the small copy and 300 x 300 for the big
    // one, and the sizes expected in the tests rest on them.
    PictureWork Work() {
        PictureWork w;
        w.convert = true;
        return w;
    }
    PictureWork TextWork(const std::string& text, int level, int placement = 3) {
        PictureWork w = Work();
        w.watermark = kestrel::WatermarkKind::Text;
        w.placement = placement;
        // The level goes into the mask itself: 250 draws in full colour and 0 draws nothing. It
        // must fit in a byte, or the cast would wrap it.
        w.textMask = platform::RenderTextMask(text, platform::TextFont{}, static_cast<std::uint8_t>(level));
        return w;
    }
    static platform::PictureInfo Info(const fs::path& p) { return platform::ReadPictureInfo(p); }
    TempDir dir;
};

TEST(ShrinkSizeTest, SquareLandscapeAndPortraitRules) {
    struct Case {
        int w, h, bw, bh;
        std::optional<std::pair<int, int>> size;
    };
    using P = std::pair<int, int>;
    // The side that is not bound follows by integer division: 1000 x 500 at width 300 gives 500 *
    // 300 / 1000 = 150, and 300 x 400 at height 100 gives 300 * 100 / 400 = 75. For 5000 x 10 it
    // is 10 * 300 / 5000 = 0, hence no size.
    const Case cases[] = {
        {400, 400, 150, 100, P{150, 150}},  // the height bound plays no part for a square
        {150, 150, 150, 150, std::nullopt},  // a square within the bound is left alone
        {80, 80, 100, 100, std::nullopt},
        {1000, 500, 300, 300, P{300, 150}},
        {200, 100, 300, 300, P{200, 100}},  // saved again, not enlarged
        {150, 100, 200, 50, P{150, 100}},   // the height bound does not limit a landscape picture
        {300, 400, 100, 100, P{75, 100}},
        {5000, 10, 300, 300, std::nullopt},  // a side of 0 pixels: left as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(kestrel::ShrinkSize(c.w, c.h, c.bw, c.bh), c.size) << c.w << "x" << c.h;
}

TEST(LogoRectTest, RegionFittingAndFinalPosition) {
    struct Case {
        int placement, lw, lh;
        PictureRect rect;
    };
    // On a picture of 1000 x 500 the region is 400 wide, so a 100 x 50 logo becomes 400 x 200. At
    // the right its left edge is 1000 - 400 = 600, at the bottom its top is 500 - 200 = 300. The
    // 50 x 100 logo is limited by the height: 250 x 500, set in by (400 - 250) / 2 = 75.
    const Case cases[] = {
        {3, 100, 50, {600, 300, 400, 200}},  // right part, fitted across, to the bottom edge
        {4, 100, 50, {600, 0, 400, 200}},
        {1, 100, 50, {0, 300, 400, 200}},
        {5, 100, 50, {300, 150, 400, 200}},  // centred across, vertical position kept
        {2, 50, 100, {75, 0, 250, 500}},     // a tall logo fills the height, centred in the region
        {9, 100, 50, {600, 300, 400, 200}},  // an unknown placement is taken as 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kestrel::LogoRect(1000, 500, c.lw, c.lh, c.placement), c.rect) << c.placement;
    }
    // Centring rounds halves to even: (1001 - 400) / 2 = 300.5 -> 300.
    EXPECT_EQ(kestrel::LogoRect(1001, 500, 100, 50, 5).left, 300);
    // Both halves are needed: the case above would fail if halves were rounded up (301), this one
    // if they were cut off (301).
    EXPECT_EQ(kestrel::LogoRect(1005, 500, 100, 50, 5).left, 302);  // (1005 - 402) / 2 = 301.5 -> 302
}

TEST_F(ProcessCopiesTest, ShrinksTheSmallAndBigCopiesAndKeepsTheFullOneAsCopied) {
    const fs::path source = dir / "src.jpg";
    // Saved at 85, not at the step's 90, so a full copy that was needlessly saved again would
    // differ from the source.
    platform::SaveJpeg(Plain(1000, 500, 30, 120, 200), source, 85);
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), Work());
    EXPECT_EQ(ReadFile(c.full), ReadFile(source));
    EXPECT_EQ(Info(c.big).width, 300);
    EXPECT_EQ(Info(c.big).height, 150);
    EXPECT_EQ(Info(c.small).width, 150);
    EXPECT_EQ(Info(c.small).height, 75);
    EXPECT_EQ(FirstQuantValue(ReadFile(c.big)), 3);
}

// 150 x 150 is exactly the small bound, the edge case where equal still counts as within it.
TEST_F(ProcessCopiesTest, ASquareWithinTheBoundStaysByteForByte) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(150, 150, 10, 20, 30), source, 75);
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), Work());
    for (const fs::path& p : {c.small, c.full, c.big}) EXPECT_EQ(ReadFile(p), ReadFile(source)) << p;
}

TEST_F(ProcessCopiesTest, PngIsConvertedOverWhite) {
    const fs::path source = dir / "src.png";
    // The pixels made transparent below keep their blue. Dropping the alpha without blending would
    // therefore leave red at 0 on the left, and the check for white there would fail.
    PixelImage png = Plain(400, 400, 0, 0, 255, 4);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 200; ++x) png.Pixel(x, y)[3] = 0;  // the left half transparent
    platform::SavePicture(png, source);
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), Work());
    const std::string full = ReadFile(c.full);
    ASSERT_TRUE(IsJpeg(full));
    EXPECT_EQ(FirstQuantValue(full), 3);
    const PixelImage px = platform::DecodePicture(c.full);
    EXPECT_GT(px.Pixel(50, 200)[0], 245);  // white where it was transparent
    // The limits here and above leave room for JPEG loss instead of asking for exact 0 and 255.
    EXPECT_LT(px.Pixel(350, 200)[0], 10);  // blue stays blue
    EXPECT_EQ(Info(c.small).width, 150);
    EXPECT_EQ(Info(c.big).width, 300);
}

TEST_F(ProcessCopiesTest, TextWatermarkIsDrawnOnTheFullPictureAtQuality100) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(600, 400, 255, 255, 255), source, 90);
    const Copies c = CopiesOf(source);
    PictureWork w = TextWork("WATERMARK", 250);  // 250 × 0.004: full colour
    w.red = 200;
    kestrel::ProcessCopies(source, c.List(), w);
    const std::string full = ReadFile(c.full);
    EXPECT_EQ(FirstQuantValue(full), 1);
    EXPECT_EQ(FirstQuantValue(ReadFile(c.big)), 3);
    const PixelImage px = platform::DecodePicture(c.full);
    // Right and bottom: some glyph pixel there is the text colour (red).
    int reddest = 255;
    for (int y = 400 - w.textMask.height; y < 400; ++y)
        for (int x = 600 - w.textMask.width; x < 600; ++x)
            if (px.Pixel(x, y)[0] > 150) reddest = std::min<int>(reddest, px.Pixel(x, y)[1]);
    // Both the white ground and the red text pass the red test in the loop; green tells them
    // apart, near 255 on white and near 0 in the text, so the smallest green found belongs to a
    // glyph.
    EXPECT_LT(reddest, 40);
    // Nothing outside the text's rectangle.
    for (int y = 0; y < 400 - w.textMask.height - 2; y += 7)
        for (int x = 0; x < 600; x += 7) ASSERT_GT(px.Pixel(x, y)[1], 245) << x << "," << y;
    // The small and big copies are the watermarked picture shrunk.
    EXPECT_EQ(Info(c.big).width, 300);
    // 600 x 400 at width 150 gives 400 * 150 / 600 = 100.
    EXPECT_EQ(Info(c.small).height, 100);
}

TEST_F(ProcessCopiesTest, TextThatDoesNotFitOrIsFullyTransparentDrawsNothing) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(120, 120, 255, 255, 255), source, 90);
    for (const PictureWork& w : {TextWork("A text much wider than the picture", 250), TextWork("Ok", 0)}) {
        // Made anew in each pass, as the pass before has already saved the full copy again.
        const Copies c = CopiesOf(source);
        kestrel::ProcessCopies(source, c.List(), w);
        const std::string full = ReadFile(c.full);
        EXPECT_EQ(FirstQuantValue(full), 1);  // saved again all the same
        const PixelImage px = platform::DecodePicture(c.full);
        EXPECT_TRUE(std::all_of(px.pixels.begin(), px.pixels.end(), [](std::uint8_t v) { return v > 250; }));
    }
}

TEST_F(ProcessCopiesTest, BmpWithTheTextWatermarkIsLeftAsCopiedAndUnshrunk) {
    const fs::path source = dir / "src.bmp";
    // Larger than both bounds, so copies that stay equal to the source show that the shrink was
    // skipped too.
    WriteFile(source, platform::EncodeBmp(Plain(500, 400, 1, 2, 3)));
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), TextWork("x", 90));
    for (const fs::path& p : {c.small, c.full, c.big}) EXPECT_EQ(ReadFile(p), ReadFile(source));
    // Without a watermark the shrink reads BMP too.
    kestrel::ProcessCopies(source, c.List(), Work());
    EXPECT_EQ(Info(c.big).width, 300);
    // Conversion is on, yet the full copy keeps its BMP bytes under its .jpg name: only the shrunk
    // copies are saved again.
    EXPECT_EQ(ReadFile(c.full), ReadFile(source));
}

TEST_F(ProcessCopiesTest, LogoIsDrawnInItsRegion) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(1000, 500, 255, 255, 255), source, 90);
    const Copies c = CopiesOf(source);
    PictureWork w = Work();
    w.watermark = kestrel::WatermarkKind::Logo;
    w.placement = 1;
    // Opaque red, so inside its rectangle nothing of the white picture shows through.
    w.logo = Plain(100, 50, 255, 0, 0, 4);
    kestrel::ProcessCopies(source, c.List(), w);
    const std::string full = ReadFile(c.full);
    EXPECT_EQ(FirstQuantValue(full), 3);
    const PixelImage px = platform::DecodePicture(c.full);
    // {0, 300, 400, 200}: red inside, white outside.
    EXPECT_GT(px.Pixel(200, 400)[0], 240);
    // Red is 255 in white and in the logo alike, so it is the low green here that proves the logo
    // was drawn. The next two points lie 50 pixels above the logo and 200 to the right of it.
    EXPECT_LT(px.Pixel(200, 400)[1], 20);
    EXPECT_GT(px.Pixel(200, 250)[1], 240);
    EXPECT_GT(px.Pixel(600, 400)[1], 240);
}

TEST_F(ProcessCopiesTest, UnreadableSourcesLeaveTheirCopiesAsCopied) {
    const fs::path source = dir / "src.jpg";
    // It begins with the bytes of a JPEG but holds no picture. The length 26 is the 25 characters
    // of the literal and its closing zero.
    WriteFile(source, std::string("\xFF\xD8\xFF\xE0 not really a picture", 26));
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), TextWork("x", 90));
    for (const fs::path& p : {c.small, c.full, c.big}) EXPECT_EQ(ReadFile(p), ReadFile(source));
}

TEST_F(ProcessCopiesTest, GifGivesItsFirstFrameAsJpeg) {
    const fs::path source = dir / "src.gif";
    // Wider than the small bound but not than the big one, so the big copy keeps the width of 200.
    platform::SavePicture(Plain(200, 100, 0, 255, 0), source);
    const Copies c = CopiesOf(source);
    kestrel::ProcessCopies(source, c.List(), Work());
    EXPECT_TRUE(IsJpeg(ReadFile(c.full)));
    EXPECT_EQ(Info(c.full).width, 200);
    EXPECT_EQ(Info(c.big).width, 200);  // within the bound: saved again, not enlarged
}

// With a budget, what the picture will hold is reserved before it is decoded
// and given back at the end.
TEST_F(ProcessCopiesTest, ThePictureIsReservedInTheBudgetWhileItIsWorked) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(600, 400, 255, 255, 255), source, 90);
    const Copies c = CopiesOf(source);
    const PictureWork w = TextWork("WATERMARK", 250);
    // Far more than this picture needs, so the reservation is granted without a wait.
    platform::ByteBudget budget(std::uint64_t{1} << 30);
    EXPECT_TRUE(kestrel::ProcessCopies(source, c.List(), w, {&budget, {}}));
    const platform::ByteBudget::Usage u = budget.Counts();
    // One reservation serves all three copies, since the source is decoded once.
    EXPECT_EQ(u.granted, 1u);
    // Default options mean a decode at full size, which the watermark on the full picture needs; a
    // JPEG has no alpha to flatten, hence false.
    EXPECT_EQ(u.peak, kestrel::PictureWorkBytes(Info(source), {}, false, w));
    EXPECT_EQ(u.held, 0u);
    EXPECT_EQ(FirstQuantValue(ReadFile(c.full)), 1);  // worked
}

// A stop while the picture waits for memory that others hold ends the wait;
// the copies stay as copied.
TEST_F(ProcessCopiesTest, AStopWhileWaitingForMemoryLeavesTheCopiesAsCopied) {
    const fs::path source = dir / "src.jpg";
    platform::SaveJpeg(Plain(600, 400, 255, 255, 255), source, 90);
    const Copies c = CopiesOf(source);
    platform::ByteBudget budget(1000);
    // Takes the whole budget and lives to the end of the test, so the worker can only wait.
    platform::ByteBudget::Reservation others = budget.Reserve(1000);
    std::stop_source stop;
    // Starts as true, so that false can only come from the call.
    bool worked = true;
    {
        std::jthread worker([&] {
            worked = kestrel::ProcessCopies(source, c.List(), TextWork("x", 250), {&budget, stop.get_token()});
        });
        while (budget.Counts().waiting == 0) std::this_thread::yield();
        // Sent only once the loop above has seen a waiter, so the stop meets the wait itself and
        // not a call that has yet to reach it. The end of the block joins the thread, and only
        // then may `worked` be read.
        stop.request_stop();
    }
    EXPECT_FALSE(worked);
    for (const fs::path& p : {c.small, c.full, c.big}) EXPECT_EQ(ReadFile(p), ReadFile(source)) << p;
    // The 1000 bytes are those of `others`: the wait that was broken off holds nothing.
    EXPECT_EQ(budget.Counts().held, 1000u);
}

// What a source holds beyond its decode: a second picture while alpha is
// flattened away or dropped for the text, the logo while it is blended;
// nothing for the copies, which are encoded straight into their files.
TEST_F(ProcessCopiesTest, WhatAPictureHoldsBeyondItsDecode) {
    platform::SaveJpeg(Plain(1000, 500, 1, 2, 3), dir / "src.jpg", 90);
    platform::SavePicture(Plain(1000, 500, 1, 2, 3, 4), dir / "src.png");
    const platform::PictureInfo jpeg = Info(dir / "src.jpg");
    const platform::PictureInfo png = Info(dir / "src.png");
    PictureWork logo = Work();
    logo.watermark = kestrel::WatermarkKind::Logo;
    logo.logo = Plain(100, 50, 255, 0, 0, 4);
    const std::uint64_t rgb = 1000 * 500 * 3;
    // 20,000 + 320,000 = 340,000 bytes.
    const std::uint64_t logoAtLeast = 100 * 50 * 4 + 400 * 200 * 4;  // the logo, and scaled to {600, 300, 400, 200}
    struct Case {
        platform::PictureInfo info;
        platform::DecodeOptions options;
        bool flatten;
        PictureWork work;
        std::uint64_t least, most;  // beyond the decode
    };
    // Where least and most are equal the extra is exact: 0 for a JPEG that is only shrunk or gets
    // text, and 1,500,000 for the PNG, whether its alpha is flattened or dropped. The logo case
    // allows up to one more RGB picture above its 340,000.
    for (const Case& c : {Case{jpeg, {.fitWidth = 300, .fitHeight = 150}, false, Work(), 0, 0},
                          Case{jpeg, {}, false, TextWork("x", 90), 0, 0},
                          Case{png, {}, true, Work(), rgb, rgb},
                          Case{png, {}, false, TextWork("x", 90), rgb, rgb},
                          Case{jpeg, {}, false, logo, logoAtLeast, logoAtLeast + rgb}}) {
        const std::uint64_t decode = platform::DecodeBytes(c.info, c.options);
        const std::uint64_t bytes = kestrel::PictureWorkBytes(c.info, c.options, c.flatten, c.work);
        // The subtraction is unsigned: an estimate below the decode would wrap to a huge number,
        // pass here and be caught by the upper limit on the next line.
        EXPECT_GE(bytes - decode, c.least) << c.info.channels;
        EXPECT_LE(bytes - decode, c.most) << c.info.channels;
    }
}

TEST(ReadPictureWorkTest, SettingsThatAreNotNumbersEndTheRun) {
    kestrel::KestrelSettings s;
    s.ConvertPicture = true;
    s.UseWaterMark = true;
    // Shows that the base settings are good, so each throw below comes from the change made to
    // them.
    EXPECT_NO_THROW(kestrel::ReadPictureWork(s));
    for (auto change : std::vector<std::function<void(kestrel::KestrelSettings&)>>{
             [](kestrel::KestrelSettings& k) { k.WidthBigPict = "3OO"; },
             [](kestrel::KestrelSettings& k) { k.Transparent = ""; },
             [](kestrel::KestrelSettings& k) { k.TextFontColor = "clNoSuch"; },
             [](kestrel::KestrelSettings& k) {
                 k.UseLogo = true;
                 k.FileLogo = "/nonexistent/logo.png";
             },
         }) {
        // A fresh copy for each change, so that one bad value is not hidden behind an earlier one.
        kestrel::KestrelSettings bad = s;
        change(bad);
        EXPECT_THROW(kestrel::ReadPictureWork(bad), kestrel::PictureStepError);
    }
    // Conversion off: nothing is read.
    kestrel::KestrelSettings off = s;
    // The watermark stays switched on and the width is no number, yet nothing is thrown.
    off.ConvertPicture = false;
    off.WidthBigPict = "x";
    EXPECT_NO_THROW(kestrel::ReadPictureWork(off));
}

}  // namespace
