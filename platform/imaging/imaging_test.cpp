/*
 * Exercises the picture layer from outside, through its public functions, using real files in a
 * temporary folder that a test makes for itself. Known pixels from Pattern or Plain are saved,
 * read back and compared: exactly where the format is lossless, within a tolerance where a palette
 * or JPEG changes them. Inputs that the layer's own save functions do not produce, such as CMYK,
 * 16-bit or interlaced files, are written with libvips directly. Expected refusals go through
 * KindOf, which turns a thrown PictureError into a kind to compare. The later tests check the
 * blend and alpha arithmetic against numbers that can be worked out by hand.
 */
#include "platform/imaging/imaging.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/bmp_codec.h"
#include "tests/support/test_support.h"

namespace {

using platform::PictureError;
using platform::PictureKind;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// A picture whose every pixel differs: red across, green down, blue and alpha
// mixed.
PixelImage Pattern(int width, int height, int channels) {
    PixelImage image(width, height, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            // The ramp runs from 0 to 255 whatever the width: 7 columns give 0, 42, 85, 127, 170,
            // 212, 255. The max keeps a picture of one column from dividing by zero; the row below
            // does the same for one line.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            // The cast keeps the low 8 bits, so the value wraps: x + y = 7 gives 259, stored as 3.
            // Neighbouring pixels thus differ sharply, which a smooth ramp would not show.
            p[2] = static_cast<std::uint8_t>((x + y) * 37);
            // Alpha starts at 255 in the top-left corner and falls by 7 a column and 3 a row; in a
            // 7 x 5 picture the last pixel has 255 - 54 = 201. An alpha channel that was lost or
            // filled with 255 on the way is therefore noticed.
            if (channels == 4) p[3] = static_cast<std::uint8_t>(255 - (x * 7 + y * 3) % 256);
        }
    return image;
}

// One colour all over, so that a test knows what to expect at any pixel it looks at, whatever
// resize or shrink came between.
PixelImage Plain(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    PixelImage image(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = image.Pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b;
        }
    return image;
}

// DecodeFrames without a bound of its own on the frames' bytes.
constexpr std::uint64_t kAnyBytes = std::uint64_t{1} << 40;

// Runs the call and gives the kind of the PictureError it throws. Other exceptions pass through
// and fail the test by themselves.
PictureError::Kind KindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PictureError& e) {
        return e.kind();
    }
    // A call that throws nothing has already failed the test here. The value returned next only
    // satisfies the compiler: it may equal the kind a caller expects, but that cannot undo the
    // failure.
    ADD_FAILURE() << "no PictureError";
    return PictureError::Kind::WriteFailed;
}

TEST(Imaging, LosslessFormatsReadBackWithTheirAlpha) {
    TempDir dir;
    // The upper-case name checks that the extension is matched without regard to case when saving.
    for (const char* name : {"p.png", "p.bmp", "p.tif", "p.PNG"}) {
        // Both channel counts are written to the same name, so the second save also replaces an
        // existing file.
        for (int channels : {3, 4}) {
            const PixelImage image = Pattern(7, 5, channels);
            platform::SavePicture(image, dir / name);
            const PixelImage back = platform::DecodePicture(dir / name);
            EXPECT_EQ(back.channels, channels) << name;
            // Comparing the whole buffer also covers the colours under partly transparent pixels:
            // they must come back as they were, not multiplied by alpha.
            EXPECT_EQ(back.pixels, image.pixels) << name;
        }
    }
    EXPECT_EQ(platform::ReadPictureInfo(dir / "p.bmp").kind, PictureKind::Bmp);
    EXPECT_EQ(platform::ReadPictureInfo(dir / "p.png").kind, PictureKind::Png);
}

TEST(Imaging, GifGivesItsFirstFrame) {
    TempDir dir;
    // Two 4 x 2 frames: red, then blue.
    PixelImage frames(4, 4, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frames.Pixel(x, y)[y < 2 ? 0 : 2] = 255;
    // libvips does not copy this memory and computes lazily, so the pixels in frames must stay
    // alive and unchanged until gifsave has run.
    vips::VImage strip = vips::VImage::new_from_memory(frames.pixels.data(), frames.pixels.size(), 4, 4, 3,
                                                       VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // libvips holds an animation as one tall picture; the page height tells the saver where to
    // cut. 4 rows at 2 a page make two frames, and without it the file would hold a single 4 x 4
    // picture.
    strip.set("page-height", 2);
    strip.gifsave((dir / "two.gif").c_str());

    const platform::PictureInfo info = platform::ReadPictureInfo(dir / "two.gif");
    EXPECT_EQ(info.kind, PictureKind::Gif);
    EXPECT_EQ(info.width, 4);
    // The height of one frame, not the 4 rows of the whole strip.
    EXPECT_EQ(info.height, 2);
    const PixelImage first = platform::DecodePicture(dir / "two.gif");
    ASSERT_EQ(first.height, 2);
    // The bottom-right pixel of the frame, checked with wide bounds since a GIF's colours go
    // through a palette. Blue here would mean that the second frame was read.
    EXPECT_GT(first.Pixel(3, 1)[0], 200);
    EXPECT_LT(first.Pixel(3, 1)[2], 50);
}

TEST(Imaging, GifFramesRoundTripWithTheirDelaysAndLoop) {
    TempDir dir;
    platform::PictureFrames frames;
    frames.frames = {Plain(6, 4, 255, 0, 0), Plain(6, 4, 0, 255, 0), Plain(6, 4, 0, 0, 255)};
    // GIF stores pauses in hundredths of a second, so only multiples of 10 ms can come back
    // exactly, as these three do.
    frames.delays = {100, 250, 40};
    frames.loop = 3;
    platform::SaveFrames(frames, dir / "anim.GIF");
    EXPECT_EQ(platform::ReadPictureInfo(dir / "anim.GIF").kind, PictureKind::Gif);

    const platform::PictureInfo info = platform::ReadPictureInfo(dir / "anim.GIF");
    EXPECT_EQ(info.frames, 3);
    const platform::PictureFrames back = platform::DecodeFrames(dir / "anim.GIF", kAnyBytes);
    ASSERT_EQ(back.frames.size(), 3u);
    const std::uint8_t expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.frames[i].width, 6) << i;
        EXPECT_EQ(back.frames[i].height, 4) << i;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.frames[i].Pixel(5, 3)[c], expected[i][c], 8) << i << " " << c;
    }
    EXPECT_EQ(back.delays, (std::vector<int>{100, 250, 40}));
    EXPECT_EQ(back.loop, 3);

    // The pixel cap applies to each frame; the bytes of all frames together
    // are bounded by the caller, before any is decoded.
    platform::DecodeOptions tight;
    // One frame has 24 pixels, so a cap of 23 refuses the file and a cap of 24 takes it, although
    // the three frames together have 72.
    tight.maxPixels = 6 * 4 - 1;
    EXPECT_EQ(KindOf([&] { platform::DecodeFrames(dir / "anim.GIF", kAnyBytes, tight); }), PictureError::Kind::TooLarge);
    tight.maxPixels = 6 * 4;
    EXPECT_EQ(platform::DecodeFrames(dir / "anim.GIF", kAnyBytes, tight).frames.size(), 3u);
    // 24 pixels a frame, 3 frames, and the channels that the header reading announces: 216 bytes
    // with 3 channels, 288 with 4. The bound is inclusive, so one byte less is refused and exactly
    // this much is accepted.
    const std::uint64_t allBytes = 6 * 4 * 3 * static_cast<std::uint64_t>(info.channels);
    EXPECT_EQ(KindOf([&] { platform::DecodeFrames(dir / "anim.GIF", allBytes - 1); }), PictureError::Kind::TooLarge);
    EXPECT_EQ(platform::DecodeFrames(dir / "anim.GIF", allBytes).frames.size(), 3u);

    // Read one at a time, the frames come in order, each as soon as it is made.
    std::vector<int> reds;
    // The callback keeps one red value and lets the frame go, so the order of the calls can be
    // checked without holding the pictures. The cap is still 24 pixels here, just enough for one
    // frame.
    const platform::FrameTiming timing = platform::ReadFrames(
        dir / "anim.GIF", [&reds](PixelImage frame) { reds.push_back(frame.Pixel(0, 0)[0]); }, tight);
    ASSERT_EQ(reds.size(), 3u);
    EXPECT_GT(reds[0], 200);
    EXPECT_LT(reds[1], 50);
    EXPECT_EQ(timing.delays, (std::vector<int>{100, 250, 40}));
    EXPECT_EQ(timing.loop, 3);
}

TEST(Imaging, FramesOfOtherPicturesAndOtherTargets) {
    TempDir dir;
    platform::SavePicture(Pattern(5, 3, 4), dir / "one.png");
    const platform::PictureFrames png = platform::DecodeFrames(dir / "one.png", kAnyBytes);
    ASSERT_EQ(png.frames.size(), 1u);
    // The picture has alpha, so this also shows that a still picture keeps its 4 channels when
    // read as frames.
    EXPECT_EQ(png.frames[0].pixels, Pattern(5, 3, 4).pixels);
    EXPECT_TRUE(png.delays.empty());

    // A target that holds one picture gets the first frame.
    platform::PictureFrames frames;
    frames.frames = {Plain(6, 4, 255, 0, 0), Plain(6, 4, 0, 0, 255)};
    platform::SaveFrames(frames, dir / "first.png");
    EXPECT_EQ(platform::DecodePicture(dir / "first.png").pixels, Plain(6, 4, 255, 0, 0).pixels);
    EXPECT_EQ(KindOf([&] { platform::SaveFrames(frames, dir / "anim.xyz"); }), PictureError::Kind::UnknownFormat);

    // Frames with and without alpha go together; frames of two sizes do not.
    PixelImage clear(6, 4, 4);  // every pixel transparent
    frames.frames = {Plain(6, 4, 0, 255, 0), clear};
    platform::SaveFrames(frames, dir / "mixed.gif");
    const platform::PictureFrames mixed = platform::DecodeFrames(dir / "mixed.gif", kAnyBytes);
    ASSERT_EQ(mixed.frames.size(), 2u);
    EXPECT_GT(mixed.frames[0].Pixel(0, 0)[1], 200);
    // 6 x 4 and 4 x 6 have the same number of pixels and bytes, so only a comparison of the width
    // and height themselves can tell these frames apart.
    frames.frames = {Plain(6, 4, 0, 255, 0), Plain(4, 6, 0, 255, 0)};
    EXPECT_THROW(platform::SaveFrames(frames, dir / "sizes.gif"), std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir / "anim.xyz"));
}

TEST(Imaging, GreySixteenBitAndCmykBecomeEightBitRgb) {
    TempDir dir;
    using vips::VImage;
    // Grey with alpha, 16 bits a channel: 0x8000 grey, half transparent.
    VImage grey16 = (VImage::black(4, 2) + 0x8000).bandjoin(VImage::black(4, 2) + 0x8000)
                        .cast(VIPS_FORMAT_USHORT)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    grey16.pngsave((dir / "grey16.png").c_str());
    // CMYK with no ink at all: white.
    VImage cmyk = VImage::black(4, 2, VImage::option()->set("bands", 4))
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    cmyk.jpegsave((dir / "cmyk.jpg").c_str());
    VImage::black(4, 2).cast(VIPS_FORMAT_UCHAR).jpegsave((dir / "grey.jpg").c_str());
    (VImage::black(4, 2) + 200).bandjoin(VImage::black(4, 2) + 50).cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
        .pngsave((dir / "grey_alpha.png").c_str());

    const PixelImage a = platform::DecodePicture(dir / "grey16.png");
    ASSERT_EQ(a.channels, 4);
    // 0x8000 is 32768, and 32768 / 256 = 128. The grey value is repeated in red, green and blue,
    // and alpha is scaled down in the same way.
    EXPECT_EQ(std::vector<int>(a.pixels.begin(), a.pixels.begin() + 4), (std::vector<int>{128, 128, 128, 128}));
    const PixelImage b = platform::DecodePicture(dir / "cmyk.jpg");
    ASSERT_EQ(b.channels, 3);
    // JPEG and the conversion from CMYK are not exact, so white is checked as nearly white. Ink
    // read the wrong way round would come out black.
    EXPECT_GT(b.pixels[0], 240);
    EXPECT_GT(b.pixels[2], 240);
    const PixelImage c = platform::DecodePicture(dir / "grey.jpg");
    // A file with one band still has to give three, since callers are promised 3 or 4 channels.
    ASSERT_EQ(c.channels, 3);
    EXPECT_LT(c.pixels[1], 10);
    const PixelImage d = platform::DecodePicture(dir / "grey_alpha.png");
    ASSERT_EQ(d.channels, 4);
    EXPECT_EQ(std::vector<int>(d.pixels.begin(), d.pixels.begin() + 4), (std::vector<int>{200, 200, 200, 50}));
}

TEST(Imaging, BadFilesAreUnreadableAndHugeOnesTooLarge) {
    TempDir dir;
    platform::SavePicture(Pattern(200, 100, 3), dir / "big.png");
    const std::string png = ReadFile(dir / "big.png");
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes leave the size intact
    // and break off 7 bytes into the next chunk. Even ReadPictureInfo, which needs no pixels, has
    // to refuse such a file.
    WriteFile(dir / "cut.png", png.substr(0, 40));
    WriteFile(dir / "text.jpg", "not a picture at all");
    WriteFile(dir / "empty.png", "");
    fs::create_directory(dir / "folder.png");

    for (const char* name : {"cut.png", "text.jpg", "empty.png", "folder.png", "missing.png"}) {
        EXPECT_EQ(KindOf([&] { platform::DecodePicture(dir / name); }), PictureError::Kind::Unreadable) << name;
        EXPECT_EQ(KindOf([&] { platform::ReadPictureInfo(dir / name); }), PictureError::Kind::Unreadable) << name;
    }
    // 200 x 100 is 20000 pixels: a cap of 19999 refuses the picture, while a cap of exactly 20000,
    // tried below, accepts it.
    EXPECT_EQ(KindOf([&] { platform::DecodePicture(dir / "big.png", {.maxPixels = 19999}); }),
              PictureError::Kind::TooLarge);
    EXPECT_EQ(KindOf([&] { platform::ReadPictureInfo(dir / "big.png", 19999); }), PictureError::Kind::TooLarge);
    EXPECT_EQ(platform::DecodePicture(dir / "big.png", {.maxPixels = 20000}).width, 200);
}

TEST(Imaging, LoadersThatLibvipsMarksUntrustedStayBlocked) {
    TempDir dir;
    // libvips reads bitmap files only through a loader it marks untrusted: once
    // the layer has started libvips, libvips itself cannot read one, while the
    // layer reads it with its own decoder.
    WriteFile(dir / "p.bmp", platform::EncodeBmp(Pattern(3, 3, 3)));
    // This read has to come before the direct libvips call further down, because the block on
    // loaders is only in place once the layer has started the library.
    platform::ReadPictureInfo(dir / "p.bmp");
    platform::SavePicture(Pattern(3, 3, 3), dir / "p.png");
    platform::DecodePicture(dir / "p.png");
    // Asking for the average forces the pixels to be read; libvips opens files lazily, so opening
    // alone need not touch them.
    EXPECT_THROW(vips::VImage::new_from_file((dir / "p.bmp").c_str()).avg(), vips::VError);
    // libvips gathers its error texts in a buffer shared by the process. Clearing it keeps this
    // expected failure out of the message of a later one.
    vips_error_clear();
    EXPECT_EQ(platform::DecodePicture(dir / "p.bmp").pixels, Pattern(3, 3, 3).pixels);
}

TEST(Imaging, ResizeGivesExactSizesAndKeepsPlainColours) {
    struct Case {
        int w, h, tw, th;
    };
    // The cases cover a plain reduction, results of one row, an enlargement, a ratio that does not
    // divide evenly (200 to 67) and a resize to the same size.
    for (const Case c : {Case{40, 20, 10, 5}, Case{7, 3, 3, 1}, Case{2, 2, 9, 9}, Case{300, 200, 100, 67},
                         Case{1000, 3, 300, 1}, Case{5, 5, 5, 5}}) {
        const PixelImage out = platform::ResizeBicubic(Plain(c.w, c.h, 10, 120, 240), c.tw, c.th);
        ASSERT_EQ(out.width, c.tw);
        ASSERT_EQ(out.height, c.th);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const auto* p = out.Pixel(x, y);
                // The three channels are packed into one number, so a wrong pixel gives one
                // failure message rather than up to three. Resize weights that did not add up to
                // 1, at the edges above all, would shift the plain colour and show here.
                EXPECT_EQ(p[0] * 65536 + p[1] * 256 + p[2], 10 * 65536 + 120 * 256 + 240)
                    << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th << " at " << x << "," << y;
            }
    }
    // Alpha is resized like the other channels.
    EXPECT_EQ(platform::ResizeBicubic(Pattern(8, 8, 4), 4, 4).channels, 4);
}

TEST(Imaging, ShrinkLooksLikeTheBicubicResize) {
    const PixelImage source = Pattern(1200, 900, 3);
    // 300 x 225 leaves room for averaging, since twice that is 600 x 450, half of the source.
    // Twice 700 x 525 is already more than 1200 x 900, so there only the bicubic step is left. 1 x
    // 1 is the extreme reduction.
    for (const auto& [tw, th] : {std::pair{300, 225}, std::pair{150, 112}, std::pair{700, 525}, std::pair{1, 1}}) {
        const PixelImage quick = platform::ShrinkBicubic(source, tw, th);
        const PixelImage exact = platform::ResizeBicubic(source, tw, th);
        ASSERT_EQ(quick.width, tw);
        ASSERT_EQ(quick.height, th);
        double difference = 0;
        for (std::size_t i = 0; i < quick.pixels.size(); ++i) difference += std::abs(quick.pixels[i] - exact.pixels[i]);
        // The mean difference for each channel value, out of 255. The two ways of shrinking are
        // allowed to differ slightly, so equality would be too strict.
        EXPECT_LT(difference / quick.pixels.size(), 3.0) << tw << "x" << th;
    }
    // 4000 / 300 is no whole number, so blocks and target do not line up; the plain colour must
    // still come out exactly.
    const PixelImage plain = platform::ShrinkBicubic(Plain(4000, 3000, 10, 120, 240), 300, 225);
    EXPECT_EQ(plain.Pixel(150, 100)[1], 120);
}

// Pictures resized on many threads at once, as the picture pools of kestrel
// and of the add-in's host work them: each result is the one a thread alone
// gives, and the process lives on. Each resize makes and frees operations of
// the library's own (small pictures: little else); twice as many threads as
// cores, so that they are also cut off in the middle of one.
TEST(Imaging, ResizesOnManyThreadsAtOnce) {
    const PixelImage source = Pattern(64, 48, 3);
    // The reference results are made before any worker starts, so that they come from a single
    // thread.
    const PixelImage halved = platform::ResizeBicubic(source, 64, 24);
    const PixelImage shrunk = platform::ShrinkBicubic(source, 16, 12);
    // The affinity mask counts the cores this process may use, which in a container or under
    // taskset can be fewer than the machine has.
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    const int threads = 2 * std::max(CPU_COUNT(&cores), 2);
    // The total work stays near 2000 resizes whatever the machine: 8 cores give 16 threads of 125
    // rounds, and a single core still gives 4 threads of 500.
    const int rounds = 2000 / threads;
    std::atomic<int> different{0};
    {
        // The threads join when this vector goes out of scope at the end of the block, so the
        // count read afterwards is final and the pictures they refer to outlive them.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int r = 0; r < rounds; ++r) {
                    // One round in four shrinks (r = 3, 7, 11 and so on), so both kinds of
                    // operation overlap between threads.
                    const bool shrink = r % 4 == 3;
                    const PixelImage out =
                        shrink ? platform::ShrinkBicubic(source, 16, 12) : platform::ResizeBicubic(source, 64, 24);
                    if (out.pixels != (shrink ? shrunk : halved).pixels) ++different;
                }
            });
    }
    EXPECT_EQ(different.load(), 0);
}

TEST(Imaging, ResizedPartIsThatPartOfTheWhole) {
    const PixelImage source = Pattern(30, 20, 4);
    const PixelImage whole = platform::ResizeBicubic(source, 75, 50);
    const PixelImage part = platform::ResizeBicubicPart(source, 75, 50, 10, 20, 30, 25);
    ASSERT_EQ(part.width, 30);
    ASSERT_EQ(part.height, 25);
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(part.Pixel(x, y)[c], whole.Pixel(x + 10, y + 20)[c]);
    // 50 + 30 = 80 goes past the width of 75. A part that reaches outside the resized picture is
    // an error and is not clipped.
    EXPECT_THROW(platform::ResizeBicubicPart(source, 75, 50, 50, 0, 30, 10), std::invalid_argument);
}

// The first quantisation value of the first table and the luma sampling of the
// frame header, read from the JPEG's markers.
struct JpegFacts {
    // -1 stands for a value not met in the file, so a missing table or frame header cannot pass
    // for a real one.
    int firstQuant = -1;
    int lumaSampling = -1;
    bool progressive = false;
};

JpegFacts ReadJpegFacts(const std::string& j) {
    JpegFacts facts;
    // Starts behind the two bytes of the start marker, which has no length field.
    std::size_t at = 2;
    // The cast matters because char may be signed: the byte 0xFF would then read as -1 and never
    // equal 0xFF.
    while (at + 4 <= j.size() && static_cast<unsigned char>(j[at]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(j[at + 1]);
        // The length is stored high byte first and counts its own two bytes but not the marker's
        // two, which is why the step to the next segment adds 2.
        const std::size_t length = static_cast<unsigned char>(j[at + 2]) << 8 | static_cast<unsigned char>(j[at + 3]);
        // The byte at offset 4 holds the table's precision and number, so the values begin at
        // offset 5. The test for a negative value keeps the first table when others follow.
        if (marker == 0xDB && facts.firstQuant < 0) facts.firstQuant = static_cast<unsigned char>(j[at + 5]);
        if (marker == 0xC0 || marker == 0xC2) {
            facts.progressive = marker == 0xC2;
            // After the length come the precision (1 byte), height (2), width (2), component count
            // (1) and the first component's id (1), which puts its sampling factors at offset 11.
            // The high half is horizontal and the low half vertical, so 0x22 means 2 x 2.
            facts.lumaSampling = static_cast<unsigned char>(j[at + 11]);
        }
        // Compressed data follows the start of scan and carries no segment lengths, so the walk
        // has to end here.
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return facts;
}

TEST(Imaging, JpegIsBaselineAtTheQualityAsked) {
    TempDir dir;
    // The standard luminance table starts with 16: quality 90 scales it to 3,
    // quality 50 keeps 16, quality 100 gives 1.
    for (const auto& [quality, first] : {std::pair{90, 3}, std::pair{50, 16}, std::pair{100, 1}}) {
        // The name has no picture extension and the picture has alpha: SaveJpeg must write a JPEG
        // all the same and drop the fourth channel.
        platform::SaveJpeg(Pattern(32, 16, 4), dir / "q.out", quality);
        const JpegFacts facts = ReadJpegFacts(ReadFile(dir / "q.out"));
        EXPECT_EQ(facts.firstQuant, first) << quality;
        EXPECT_EQ(facts.lumaSampling, 0x22) << quality;
        EXPECT_FALSE(facts.progressive);
    }
    // Reads the last file written, the one of quality 100. Its kind is found from the content,
    // since .out says nothing.
    const PixelImage back = platform::DecodePicture(dir / "q.out");
    EXPECT_EQ(back.channels, 3);
    EXPECT_EQ(back.width, 32);
}

TEST(Imaging, JpegShrinksWhileReadingButStaysTwiceTheFit) {
    TempDir dir;
    platform::SaveJpeg(Plain(1600, 1200, 200, 100, 50), dir / "p.jpg", 90);
    struct Case {
        int fitW, fitH, width;
    };
    // 1600 x 1200 is 16 x 12 times 100 x 100: a shrink by 8 would leave less than
    // twice the fit in height, so it is 4.
    for (const Case c : {Case{100, 100, 400}, Case{100, 50, 200}, Case{300, 150, 800}, Case{400, 400, 1600},
                         Case{900, 100, 1600}, Case{0, 0, 1600}}) {
        const PixelImage image = platform::DecodePicture(dir / "p.jpg", {.fitWidth = c.fitW, .fitHeight = c.fitH});
        EXPECT_EQ(image.width, c.width) << c.fitW << "x" << c.fitH;
        // Known before decoding.
        const platform::PictureSize size = platform::DecodedSize(platform::ReadPictureInfo(dir / "p.jpg"),
                                                                 {.fitWidth = c.fitW, .fitHeight = c.fitH});
        EXPECT_EQ(size.width, image.width) << c.fitW << "x" << c.fitH;
        EXPECT_EQ(size.height, image.height) << c.fitW << "x" << c.fitH;
    }
}

// What a decode holds is known from the header: the pixels it gives, and
// beside them the whole picture where the decoder cannot go a few rows at a
// time.
TEST(Imaging, TheMemoryOfADecodeIsKnownFromTheHeader) {
    TempDir dir;
    const int w = 50, h = 4000;  // taller than the rows a decoder has on their way
    const std::uint64_t pixels = std::uint64_t{w} * h;
    const PixelImage rgb = Pattern(w, h, 3);
    // libvips refers to these pixels without copying them, so rgb has to outlive image and the
    // saves made from it.
    const vips::VImage image =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(rgb.pixels.data()), rgb.pixels.size(), w, h, 3,
                                      VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    platform::SaveJpeg(rgb, dir / "baseline.jpg", 90);
    image.jpegsave((dir / "progressive.jpg").c_str(), vips::VImage::option()->set("interlace", true));
    platform::SavePicture(Pattern(w, h, 4), dir / "alpha.png");
    // The values stay within 0..255, but the file is written with two bytes a sample. That doubles
    // what an interlaced decode has to hold.
    image.cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .pngsave((dir / "interlaced16.png").c_str(), vips::VImage::option()->set("interlace", true));
    platform::SavePicture(rgb, dir / "p.gif");
    platform::SavePicture(rgb, dir / "p.bmp");

    struct Case {
        const char* name;
        int channels;
        std::uint64_t least;  // what the decoder holds of the whole picture at least
        bool rowsOnly;        // it goes a few rows at a time
    };
    const std::uint64_t gifFile = fs::file_size(dir / "p.gif");
    // With 200000 pixels, the progressive JPEG must count at least 600000 bytes and the interlaced
    // 16-bit PNG 1200000. The GIF counts 4 bytes a pixel for its frame, 800000, plus the file
    // itself.
    for (const Case c : {Case{"baseline.jpg", 3, 0, true}, Case{"progressive.jpg", 3, pixels * 3, false},
                         Case{"alpha.png", 4, 0, true}, Case{"interlaced16.png", 3, pixels * 3 * 2, false},
                         Case{"p.gif", 3, pixels * 4 + gifFile, false},
                         Case{"p.bmp", 3, fs::file_size(dir / "p.bmp"), false}}) {
        const platform::PictureInfo info = platform::ReadPictureInfo(dir / c.name);
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_GE(info.decoderBytes, c.least) << c.name;
        if (c.rowsOnly) {
            // Fewer than 400000 bytes, while the whole picture takes at least 600000: the estimate
            // must not charge a decoder that works by rows for the full picture.
            EXPECT_LT(info.decoderBytes, pixels * 2) << c.name;
        }
        // With default options nothing shrinks while reading, so the pixel part is the full size:
        // 600000 bytes for 3 channels, 800000 for 4.
        EXPECT_EQ(platform::DecodeBytes(info), pixels * static_cast<std::uint64_t>(c.channels) + info.decoderBytes)
            << c.name;
        EXPECT_EQ(platform::DecodePicture(dir / c.name).channels, c.channels) << c.name;
    }
    // A bitmap's size is all the decoder holds beside the pixels.
    EXPECT_EQ(platform::ReadPictureInfo(dir / "p.bmp").decoderBytes, fs::file_size(dir / "p.bmp"));
}

// A saved picture is the encoder's bytes, written to the file as they come;
// a JPEG leaves alpha out.
TEST(Imaging, ASavedPictureIsWhatTheEncoderGives) {
    TempDir dir;
    for (int channels : {3, 4}) {
        const PixelImage image = Pattern(160, 120, channels);
        platform::SaveJpeg(image, dir / "p.jpg", 95);
        // Equal bytes require that both ways use the same encoder settings; an option changed in
        // only one of them shows up here.
        EXPECT_EQ(ReadFile(dir / "p.jpg"), platform::EncodePicture(image, platform::SaveFormat::Jpeg, 95)) << channels;
        EXPECT_EQ(ReadFile(dir / "p.jpg"),
                  platform::EncodePicture(platform::WithoutAlpha(image), platform::SaveFormat::Jpeg, 95))
            << channels;
        for (const char* name : {"p.png", "p.gif", "p.tif"}) {
            platform::SavePicture(image, dir / name);
            // The format comes from the same function that SavePicture's naming rule describes. It
            // always finds one for these three extensions, so the result can be dereferenced.
            EXPECT_EQ(ReadFile(dir / name),
                      platform::EncodePicture(image, *platform::SaveFormatFor(dir / name)))
                << name << " " << channels;
        }
    }
}

TEST(Imaging, SaveByExtension) {
    using platform::SaveFormat;
    EXPECT_EQ(platform::SaveFormatFor("a/b.JPG"), SaveFormat::Jpeg);
    EXPECT_EQ(platform::SaveFormatFor("b.jpeg"), SaveFormat::Jpeg);
    EXPECT_EQ(platform::SaveFormatFor("b.png"), SaveFormat::Png);
    EXPECT_EQ(platform::SaveFormatFor("b.gif"), SaveFormat::Gif);
    EXPECT_EQ(platform::SaveFormatFor("b.tiff"), SaveFormat::Tiff);
    EXPECT_EQ(platform::SaveFormatFor("b.Bmp"), SaveFormat::Bmp);
    EXPECT_EQ(platform::SaveFormatFor("a_s.b"), std::nullopt);
    EXPECT_EQ(platform::SaveFormatFor("noext"), std::nullopt);

    TempDir dir;
    EXPECT_EQ(KindOf([&] { platform::SavePicture(Pattern(2, 2, 3), dir / "a_s.b"); }),
              PictureError::Kind::UnknownFormat);
    // An unknown extension must be refused before anything is put at the target name.
    EXPECT_FALSE(fs::exists(dir / "a_s.b"));
    platform::SavePicture(Pattern(4, 4, 3), dir / "g.gif");
    EXPECT_EQ(platform::ReadPictureInfo(dir / "g.gif").kind, PictureKind::Gif);
}

TEST(Imaging, FailedSaveLeavesTheOldFileAndNoLeftovers) {
    TempDir dir;
    // The target name belongs to a folder: the save fails and the folder stays.
    fs::create_directory(dir / "taken.jpg");
    EXPECT_EQ(KindOf([&] { platform::SaveJpeg(Pattern(4, 4, 3), dir / "taken.jpg", 90); }),
              PictureError::Kind::WriteFailed);
    EXPECT_TRUE(fs::is_directory(dir / "taken.jpg"));
    // A missing folder.
    EXPECT_EQ(KindOf([&] { platform::SaveJpeg(Pattern(4, 4, 3), dir / "no" / "p.jpg", 90); }),
              PictureError::Kind::WriteFailed);
    // A successful save over an existing file keeps its permissions.
    WriteFile(dir / "old.png", "old");
    // Saving renames a new file over the old one, and a new file has permissions of its own; the
    // old ones last only if they are carried over before the rename.
    fs::permissions(dir / "old.png", fs::perms(0640));
    platform::SavePicture(Pattern(4, 4, 3), dir / "old.png");
    EXPECT_EQ(fs::status(dir / "old.png").permissions(), fs::perms(0640));
    EXPECT_EQ(platform::DecodePicture(dir / "old.png").width, 4);
    // Counting the entries also covers the two failed saves above: a temporary file left behind by
    // either would raise the number.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // the folder and old.png: no temporary files
}

// One blend of a single pixel; the fields stand in the order in which the table below fills them.
struct BlendCase {
    std::uint8_t src[4];  // premultiplied
    std::uint8_t constant;
    std::uint8_t dst[3];
    std::uint8_t expected[3];
};

TEST(Imaging, AlphaBlendArithmetic) {
    // Opaque white at k = 128 over 100: the source gives 128, the picture keeps 1 - 128/255 =
    // 0.498 of itself, 49.8, and 177.8 rounds to 178. In the last case 200 + 255 x (1 - 100/255) =
    // 355, which is cut to 255 and must not wrap round to 99.
    const BlendCase cases[] = {
        {{255, 0, 0, 255}, 255, {0, 0, 255}, {255, 0, 0}},        // opaque source covers
        {{255, 0, 0, 255}, 0, {1, 2, 3}, {1, 2, 3}},              // constant alpha 0 leaves the picture
        {{0, 0, 0, 0}, 255, {9, 99, 199}, {9, 99, 199}},          // transparent pixel
        {{128, 128, 128, 128}, 255, {255, 255, 255}, {255, 255, 255}},  // half over white
        {{128, 64, 0, 128}, 255, {0, 0, 0}, {128, 64, 0}},        // half over black
        {{255, 255, 255, 255}, 128, {0, 100, 200}, {128, 178, 228}},  // opaque at half strength
        {{200, 200, 200, 100}, 255, {255, 255, 255}, {255, 255, 255}},  // colour above alpha is clamped
    };
    for (const BlendCase& c : cases) {
        PixelImage dst(1, 1, 3);
        std::copy(c.dst, c.dst + 3, dst.pixels.begin());
        PixelImage src(1, 1, 4);
        std::copy(c.src, c.src + 4, src.pixels.begin());
        platform::AlphaBlend(dst, 0, 0, src, c.constant);
        EXPECT_EQ(dst.pixels, std::vector<std::uint8_t>(c.expected, c.expected + 3))
            << int(c.src[0]) << "/" << int(c.src[3]) << " k " << int(c.constant);
    }
}

TEST(Imaging, AlphaBlendClipsAtTheEdges) {
    PixelImage red(3, 3, 4);
    // Sets red and alpha in the same step, which gives opaque red; for an opaque pixel the
    // premultiplied colour is the colour itself.
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 255;
    // At (-2, -2) only the pixel (0, 0) is covered, at (4, 4) only the last one, and at (-1, 3) a
    // 2 x 2 block in the lower left corner. The picture is cut off on all four sides across these
    // cases.
    for (const auto& [left, top] : {std::pair{-2, -2}, std::pair{4, 4}, std::pair{-1, 3}}) {
        PixelImage dst(5, 5, 3);
        platform::AlphaBlend(dst, left, top, red, 255);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= left && x < left + 3 && y >= top && y < top + 3;
                // The pixels outside matter as much: a row that ran over the right edge would
                // colour the start of the next one.
                EXPECT_EQ(dst.Pixel(x, y)[0], inside ? 255 : 0) << left << "," << top << " at " << x << "," << y;
            }
    }
}

TEST(Imaging, AlphaHelpers) {
    PixelImage half(1, 1, 4);
    half.pixels = {200, 100, 0, 128};
    // Here the colours are not premultiplied, unlike the source of AlphaBlend: 200 x 128/255 + 255
    // x 127/255 = 100.4 + 127 = 227.4, which gives 227. The channel with 0 keeps just the
    // background's share, 127.
    EXPECT_EQ(platform::FlattenOnto(half, 255, 255, 255).pixels, (std::vector<std::uint8_t>{227, 177, 127}));
    // Dropping alpha must not darken the colours: 200 stays 200 and is not scaled by 128/255.
    EXPECT_EQ(platform::WithoutAlpha(half).pixels, (std::vector<std::uint8_t>{200, 100, 0}));
    EXPECT_EQ(platform::WithAlpha(platform::WithoutAlpha(half), 255).pixels,
              (std::vector<std::uint8_t>{200, 100, 0, 255}));
}

}  // namespace
