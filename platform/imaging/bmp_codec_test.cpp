/*
 * Feeds small bitmap files, made byte by byte in memory, to the bitmap codec and checks the pixels
 * or the refusal that comes back. BmpBuilder lays out a file from a few fields, DecodeBmp turns it
 * into a picture, and Rows turns that into grids of hex colours to compare with the expected ones.
 * Broken files come from a builder with unusual fields, or from built bytes that are cut or
 * patched with Put32. Further tests cover the pixel cap, reading the header from a file's first
 * bytes, and the way through EncodeBmp and back. Tests share no state.
 */
#include "platform/imaging/bmp_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::DecodeBmp;
using platform::PictureError;
using platform::PixelImage;

// Writes the low 16 bits in place, low byte first: 24 becomes 0x18, 0x00. The string must already
// reach past at + 1, since nothing here makes it longer.
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
// The low half goes first, which keeps all four bytes little-endian. A height of -2 arrives as
// 0xFFFFFFFE and is stored as FE FF FF FF.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// A bitmap file with a 40-byte header (or the 12-byte core header), optional
// masks after it, a palette of 0x00RRGGBB colours and the pixel bytes as given.
struct BmpBuilder {
    int width = 0;
    int height = 0;  // negative: top-down
    int bits = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;   // written after a 40-byte header
    std::vector<std::uint32_t> palette;
    std::string pixels;
    // When set, compression and the palette count are not written, as the 12-byte header has no
    // field for them, and palette entries shrink to 3 bytes.
    bool core = false;

    // Order in the file: 14-byte file header, picture header, masks, palette, pixels. The pixel
    // bytes are appended untouched, so each case must supply its own row padding.
    std::string Build() const {
        const std::size_t header = core ? 12 : 40;
        const std::size_t entry = core ? 3 : 4;
        // Where the pixels start. A 40-byte header with two palette colours gives 14 + 40 + 8 =
        // 62; a core header with two gives 14 + 12 + 6 = 32.
        const std::size_t offset = 14 + header + 4 * masks.size() + entry * palette.size();
        // Zero filling gives a value to the fields not set below and to the fourth byte of each
        // 4-byte palette entry.
        std::string s(offset, '\0');
        s[0] = 'B';
        s[1] = 'M';
        Put32(s, 2, static_cast<std::uint32_t>(offset + pixels.size()));
        Put32(s, 10, static_cast<std::uint32_t>(offset));
        Put32(s, 14, static_cast<std::uint32_t>(header));
        if (core) {
            // Width and height have 16 bits each here, against 32 in the longer header, so the
            // fields that follow lie at other offsets.
            Put16(s, 18, static_cast<std::uint32_t>(width));
            Put16(s, 20, static_cast<std::uint32_t>(height));
            Put16(s, 22, 1);
            Put16(s, 24, static_cast<std::uint32_t>(bits));
        } else {
            Put32(s, 18, static_cast<std::uint32_t>(width));
            Put32(s, 22, static_cast<std::uint32_t>(height));
            Put16(s, 26, 1);
            Put16(s, 28, static_cast<std::uint32_t>(bits));
            Put32(s, 30, compression);
            // States how many colours really follow. The case with index 7 has a count of 1, well
            // short of the 256 that 8 bits could address.
            Put32(s, 46, static_cast<std::uint32_t>(palette.size()));
        }
        std::size_t at = 14 + header;
        // The comma joins both steps into the loop body, so at moves on with each mask and ends
        // where the palette begins.
        for (auto m : masks) Put32(s, at, m), at += 4;
        for (auto c : palette) {
            // Palette colours are stored blue first: 0xFF0000 becomes 00 00 FF.
            s[at] = static_cast<char>(c & 0xFF);
            s[at + 1] = static_cast<char>(c >> 8 & 0xFF);
            s[at + 2] = static_cast<char>(c >> 16 & 0xFF);
            at += entry;
        }
        return s + pixels;
    }
};

// Takes ints so that values above 127, such as 0x80, need no cast in the cases. Zero bytes are
// kept, where a plain C string would end at the first.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// The picture as rows of 0xRRGGBB (or 0xRRGGBBAA with alpha), top row first.
std::vector<std::vector<std::uint32_t>> Rows(const PixelImage& image) {
    std::vector<std::vector<std::uint32_t>> rows;
    for (int y = 0; y < image.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < image.width; ++x) {
            const auto* p = image.Pixel(x, y);
            std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            // Alpha becomes the lowest byte, so 03 02 01 with alpha 0x80 reads 0x03020180. An
            // opaque pixel reads 0x030201FF rather than 0x030201, which shows up a wrong channel
            // count.
            if (image.channels == 4) v = v << 8 | p[3];
            row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

using Grid = std::vector<std::vector<std::uint32_t>>;

// The same 0xRRGGBB form serves as palette input and as expected output of three channels; cases
// with alpha write out all eight digits.
constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000;

// One row of the table. The name also becomes the test's name once cleaned, so two cases must not
// end up with the same one.
struct DecodeCase {
    const char* name;
    BmpBuilder bmp;
    Grid expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class BmpDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// Comparing whole grids checks the size too: a missing row or a row of another length makes them
// unequal.
TEST_P(BmpDecodeTable, DecodesThePixels) {
    const DecodeCase& c = GetParam();
    const PixelImage image = DecodeBmp(c.bmp.Build());
    EXPECT_EQ(Rows(image), c.expected) << c.name;
}

// Rows are stored bottom-up unless the height is negative; each row is padded to
// four bytes.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpDecodeTable,
    ::testing::Values(
        DecodeCase{"1 bit", {.width = 3, .height = 2, .bits = 1, .palette = {K, W},
                             .pixels = Bytes({0b01000000, 0, 0, 0, 0b10100000, 0, 0, 0})},
                   {{W, K, W}, {K, W, K}}},
        DecodeCase{"4 bits", {.width = 3, .height = 1, .bits = 4, .palette = {K, R, G, B},
                              .pixels = Bytes({0x12, 0x30, 0, 0})},
                   {{R, G, B}}},
        DecodeCase{"8 bits, top-down", {.width = 2, .height = -2, .bits = 8, .palette = {R, G, B},
                                        .pixels = Bytes({0, 1, 0, 0, 2, 2, 0, 0})},
                   {{R, G}, {B, B}}},
        DecodeCase{"index beyond the palette is black", {.width = 1, .height = 1, .bits = 8, .palette = {R},
                                                         .pixels = Bytes({7, 0, 0, 0})},
                   {{K}}},
        DecodeCase{"16 bits 5-5-5", {.width = 2, .height = 1, .bits = 16,
                                     .pixels = Bytes({0x00, 0x7C, 0x1F, 0x00})},
                   {{R, B}}},
        DecodeCase{"16 bits 5-6-5 masks", {.width = 2, .height = 1, .bits = 16, .compression = 3,
                                           .masks = {0xF800, 0x07E0, 0x001F}, .pixels = Bytes({0xE0, 0x07, 0x10, 0x84})},
                   {{G, 0x848284}}},
        DecodeCase{"24 bits", {.width = 1, .height = 2, .bits = 24, .pixels = Bytes({1, 2, 3, 0, 4, 5, 6, 0})},
                   {{0x060504}, {0x030201}}},
        DecodeCase{"32 bits, fourth byte ignored", {.width = 1, .height = 1, .bits = 32,
                                                    .pixels = Bytes({1, 2, 3, 0})},
                   {{0x030201}}},
        DecodeCase{"32 bits with an alpha mask", {.width = 2, .height = 1, .bits = 32, .compression = 6,
                                                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                                  .pixels = Bytes({1, 2, 3, 0x80, 4, 5, 6, 0xFF})},
                   {{0x03020180, 0x060504FF}}},
        DecodeCase{"alpha 0 everywhere is opaque", {.width = 1, .height = 1, .bits = 32, .compression = 6,
                                                    .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                                    .pixels = Bytes({1, 2, 3, 0})},
                   {{0x030201FF}}},
        DecodeCase{"core header, 3-byte palette", {.width = 2, .height = 1, .bits = 8, .palette = {R, B},
                                                   .pixels = Bytes({1, 0, 0, 0}), .core = true},
                   {{B, R}}},
        // RLE8: a run of 3, end of line; delta right 1 and up 1, absolute run of
        // 3 (padded), end of picture. Untouched pixels take palette entry 0.
        DecodeCase{"RLE8 runs, delta, absolute", {.width = 4, .height = 2, .bits = 8, .compression = 1,
                                                  .palette = {K, R, G, B},
                                                  .pixels = Bytes({3, 1, 0, 0, 0, 2, 1, 0, 0, 3, 2, 3, 1, 0, 0, 1})},
                   {{K, G, B, R}, {R, R, R, K}}},
        // RLE4: a run of 3 alternating nibbles; absolute run of 3 nibbles.
        DecodeCase{"RLE4 runs and absolute", {.width = 4, .height = 2, .bits = 4, .compression = 2,
                                              .palette = {K, R, G, B},
                                              .pixels = Bytes({3, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1})},
                   {{B, G, R, K}, {R, G, R, K}}},
        DecodeCase{"RLE8 run past the row end is cut", {.width = 2, .height = 1, .bits = 8, .compression = 1,
                                                        .palette = {K, R}, .pixels = Bytes({9, 1, 0, 1})},
                   {{R, R}}}),
    [](const auto& param) {
        std::string n = param.param.name;
        // GoogleTest accepts letters, digits and underscores in a parameter's name, so "1 bit"
        // becomes "1_bit". The cast matters because isalnum is undefined for negative char values.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(BmpCodec, BadFilesAreUnreadableNotCrashes) {
    // Two pixels of 3 bytes make 6, padded to 8, and two rows make the 16 bytes given. The file is
    // 54 + 16 = 70 bytes long.
    const BmpBuilder good{.width = 2, .height = 2, .bits = 24, .pixels = std::string(16, '\0')};
    std::string cut = good.Build();
    // Leaves 69 bytes under a header that still promises 70, so the last stored row is one byte
    // short.
    cut.resize(cut.size() - 1);
    BmpBuilder zero = good;
    zero.width = 0;
    BmpBuilder depth = good;
    depth.bits = 7;
    // Run-length coded bitmaps must be bottom-up, so the negative height alone makes this one
    // invalid; its data is a proper end-of-picture mark.
    BmpBuilder rleTopDown{.width = 1, .height = -1, .bits = 8, .compression = 1, .palette = {K},
                          .pixels = Bytes({0, 1})};
    BmpBuilder rleWrongDepth{.width = 1, .height = 1, .bits = 24, .compression = 1, .pixels = Bytes({0, 1})};
    std::string badHeader = good.Build();
    // Replaces the header size of 40 with 41, which belongs to no bitmap header.
    Put32(badHeader, 14, 41);
    std::string offsetOutside = good.Build();
    Put32(offsetOutside, 10, 5000);
    for (const std::string& bytes : {std::string("BM"), std::string("PNG"), cut, zero.Build(), depth.Build(),
                                     rleTopDown.Build(), rleWrongDepth.Build(), badHeader, offsetOutside}) {
        try {
            DecodeBmp(bytes);
            // Records the failure without leaving the loop, so the remaining inputs are still
            // tried. The byte count helps tell which input was accepted.
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const PictureError& e) {
            EXPECT_EQ(e.kind(), PictureError::Kind::Unreadable) << e.what();
        }
    }
}

// The file is 60 bytes long but declares 1.6 billion pixels. The kind must be TooLarge, which
// tells this refusal from that of a damaged file.
TEST(BmpCodec, HugeDeclaredSizeIsRefusedBeforeAnyPixelIsMade) {
    // 40000 x 40000 RLE8 in a few bytes: the cap refuses it from the header.
    const BmpBuilder huge{.width = 40000, .height = 40000, .bits = 8, .compression = 1, .palette = {K},
                          .pixels = Bytes({0, 1})};
    try {
        DecodeBmp(huge.Build());
        FAIL();
    } catch (const PictureError& e) {
        EXPECT_EQ(e.kind(), PictureError::Kind::TooLarge);
    }
    // The cap counts pixels: exactly at it decodes, one below refuses.
    BmpBuilder small = huge;
    small.width = 100;
    small.height = 100;
    // 100 x 100 is exactly 10000. The data holds just the end-of-picture mark, and that is enough
    // for a full-size picture.
    EXPECT_EQ(DecodeBmp(small.Build(), 10000).width, 100);
    EXPECT_THROW(platform::ReadBmpInfo(small.Build(), 9999), PictureError);
    // A picture of 100 megapixels is within the program's cap; one row more is not.
    BmpBuilder hundred = huge;
    hundred.width = 10000;
    hundred.height = 10000;
    // Asks for the header alone: decoding 100 million pixels would take 300 million bytes at three
    // channels.
    EXPECT_EQ(platform::ReadBmpInfo(hundred.Build()).width, 10000);
    hundred.height = 10001;
    EXPECT_THROW(platform::ReadBmpInfo(hundred.Build()), PictureError);
}

// The header is read from the file's first bytes, with the file's size for
// where the pixels must lie.
TEST(BmpCodec, TheHeaderIsReadFromTheFirstBytes) {
    PixelImage image(300, 200, 3);
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    const std::string file = platform::EncodeBmp(image);
    // If the file were no longer than the head, the prefix below would be the whole file and prove
    // nothing, so the test stops here.
    ASSERT_GT(file.size(), platform::kBmpHeadBytes);
    const platform::BmpInfo info = platform::ReadBmpHead(file.substr(0, platform::kBmpHeadBytes), file.size());
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.bitCount, platform::ReadBmpInfo(file).bitCount);
    // A file that ends where its pixels should begin.
    const std::size_t pixelOffset = static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8;
    // The offset is taken from the two low bytes of the header's field. A file of exactly that
    // size has no room for even one pixel byte and is refused.
    EXPECT_THROW(platform::ReadBmpHead(file.substr(0, pixelOffset), pixelOffset), PictureError);
    // One byte more is accepted although the picture needs far more: the head check asks that the
    // pixels begin inside the file, not that they are complete.
    EXPECT_EQ(platform::ReadBmpHead(file.substr(0, pixelOffset), pixelOffset + 1).width, 300);
}

// At width 3 a row of three channels has 9 bytes and needs padding to 12, while one of four
// channels has 12 and needs none, so both paths are covered.
TEST(BmpCodec, EncodedPicturesReadBack) {
    PixelImage rgb(3, 2, 3);
    PixelImage rgba(3, 2, 4);
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>(i * 11);
    // The + 1 starts the values at 1 and the largest is 162, so no alpha is 0. A picture with
    // alpha 0 everywhere would come back opaque and fail the comparison.
    for (std::size_t i = 0; i < rgba.pixels.size(); ++i) rgba.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (const PixelImage* image : {&rgb, &rgba}) {
        const PixelImage back = DecodeBmp(platform::EncodeBmp(*image));
        EXPECT_EQ(back.channels, image->channels);
        EXPECT_EQ(back.width, image->width);
        EXPECT_EQ(back.pixels, image->pixels);
    }
}

}  // namespace
