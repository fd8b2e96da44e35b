/*
 * Turns bitmap bytes into a PixelImage and back, keeping no state between calls. ReadBmpInfo,
 * ReadBmpHead and DecodeBmp all go through ParseHeader, which throws on a header it does not
 * accept and otherwise gives one Header that hides the differences between header sizes. DecodeBmp
 * then loads the palette and takes one of two paths: a run-length interpreter, or a loop over rows
 * of fixed stride. Both count rows in file order and turn them into picture rows only when a pixel
 * is stored. EncodeBmp builds the whole file in one zero-filled string.
 */
#include "platform/imaging/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Every fault but an oversized picture goes through here, so callers can tell Unreadable from
// TooLarge by the kind.
[[noreturn]] void Bad(const std::string& why) { throw PictureError(PictureError::Kind::Unreadable, "BMP: " + why); }

// Little-endian, with no bounds check: the caller must have made sure that the bytes exist. The
// step through unsigned char matters where char is signed, since a byte such as 0xFF would
// otherwise extend to 0xFFFFFFFF and spoil the higher bits.
std::uint32_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// What ParseHeader found, with the checks on size, depth and compression already passed. Both
// offsets count from the start of the file.
struct Header {
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::size_t pixelOffset = 0;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
    // Entries that are really present in the bytes given, which may be fewer than the header
    // announces.
    std::size_t paletteCount = 0;
    // A mask of 0 means that the channel is absent; a non-zero alpha mask is what makes DecodeBmp
    // produce four channels.
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

// fileSize: the whole file's size, when b holds only its first bytes.
Header ParseHeader(std::string_view b, std::int64_t maxPixels, std::uint64_t fileSize) {
    // 26 bytes are the 14-byte file header plus the smallest info header (12), enough for every
    // field read before the longer headers get their own length check.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') Bad("not a bitmap file");
    Header h;
    h.pixelOffset = U32(b, 10);
    const std::uint32_t headerSize = U32(b, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t colorsUsed = 0;
    // This form has unsigned 16-bit sizes and no compression field, so compression stays kRgb and
    // the rows are bottom-up.
    if (headerSize == 12) {
        width = U16(b, 18);
        height = U16(b, 20);
        h.bitCount = static_cast<int>(U16(b, 24));
        h.paletteEntrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
               headerSize == 108 || headerSize == 124) {
        if (b.size() < 14 + std::size_t{headerSize}) Bad("the header is cut short");
        // The sign must survive the widening to 64 bits: a stored height of -480 means 480 rows
        // with the top one first.
        width = static_cast<std::int32_t>(U32(b, 18));
        height = static_cast<std::int32_t>(U32(b, 22));
        h.bitCount = static_cast<int>(U16(b, 28));
        h.compression = U32(b, 30);
        colorsUsed = U32(b, 46);
    } else {
        Bad("unknown header size " + std::to_string(headerSize));
    }
    if (height < 0) {
        h.topDown = true;
        // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32
        // bits.
        height = -height;
    }
    if (width <= 0 || height <= 0) Bad("the picture has no pixels");
    // Neither side exceeds 2^31 here, so the 64-bit product cannot overflow. Checking before
    // DecodeBmp allocates keeps a tiny file from claiming a huge picture.
    if (width * height > maxPixels)
        throw PictureError(PictureError::Kind::TooLarge,
                           "BMP: the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);

    switch (h.bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: Bad("unsupported depth " + std::to_string(h.bitCount));
    }
    const std::uint32_t c = h.compression;
    // Run-length data is tied to its one depth and masks to 16 or 32 bits. The 64-byte header is
    // refused with masks.
    const bool ok = c == kRgb || (c == kRle8 && h.bitCount == 8) || (c == kRle4 && h.bitCount == 4) ||
                    ((c == kBitFields || c == kAlphaBitFields) && (h.bitCount == 16 || h.bitCount == 32) &&
                     headerSize != 64);
    if (!ok) Bad("unsupported compression " + std::to_string(c) + " at depth " + std::to_string(h.bitCount));
    if ((c == kRle8 || c == kRle4) && h.topDown) Bad("a compressed picture cannot be stored top-down");

    std::size_t after = 14 + std::size_t{headerSize};
    if (c == kBitFields || c == kAlphaBitFields) {
        const std::size_t count = c == kAlphaBitFields ? 4 : 3;
        // 14 + 40: the masks sit at this same place whether they follow a 40-byte header or are
        // fields of a longer one.
        std::size_t at = 54;
        if (headerSize == 40) after += 4 * count;
        if (b.size() < at + 4 * count) Bad("the colour masks are cut short");
        for (std::size_t i = 0; i < count; ++i) h.masks[i] = U32(b, at + 4 * i);
        // Headers from 56 bytes on have an alpha mask field of their own, read even when the
        // compression names only three masks. The header length check above covers these bytes.
        if (headerSize >= 56) h.masks[3] = U32(b, 66);
    } else if (h.bitCount == 16) {
        // Without masks in the file, 16-bit pixels hold five bits a channel with the top bit
        // unused.
        h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (h.bitCount == 32) {
        // The fourth byte is not taken as alpha here, as nothing in the file declares it to be.
        h.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }
    if (h.bitCount <= 8) {
        const std::size_t most = std::size_t{1} << h.bitCount;
        // A colour count of 0 stands for the full table, and a larger count than the depth can
        // index is cut: at 4 bits, both 0 and 300 give 16.
        std::size_t wanted = colorsUsed == 0 ? most : std::min<std::size_t>(colorsUsed, most);
        h.paletteOffset = after;
        // Limits the count to whole entries within b, so that DecodeBmp can read each one without
        // further checks.
        const std::size_t room = b.size() > after ? (b.size() - after) / h.paletteEntrySize : 0;
        h.paletteCount = std::min(wanted, room);
    }
    // Guarantees DecodeBmp at least one byte of pixel data and a valid start for its substr.
    if (h.pixelOffset == 0 || h.pixelOffset >= fileSize) Bad("the pixel data lies outside the file");
    return h;
}

// One colour channel under a bit-field mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        // The largest value the channel can hold: mask 0x7C00 gives shift 10 and max 31.
        max = (std::uint64_t{m} >> shift);
    }
    std::uint8_t Take(std::uint32_t pixel) const {
        // An absent channel has max 0, so this return also keeps the division below from dividing
        // by zero.
        if (mask == 0) return 0;
        const std::uint64_t v = (std::uint64_t{pixel} & mask) >> shift;
        // Adding half of max rounds to the nearest: with max 31, 16 becomes (4080 + 15) / 31 = 132
        // and 31 becomes 255. The 64-bit product leaves room for masks up to 32 bits wide.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

}  // namespace

bool LooksLikeBmp(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

BmpInfo ReadBmpInfo(std::string_view bytes, std::int64_t maxPixels) {
    return ReadBmpHead(bytes, bytes.size(), maxPixels);
}

BmpInfo ReadBmpHead(std::string_view head, std::uint64_t fileSize, std::int64_t maxPixels) {
    // The larger of the two sizes counts, so a fileSize below the bytes at hand cannot make a
    // valid pixel offset look out of range.
    const Header h = ParseHeader(head, maxPixels, std::max<std::uint64_t>(fileSize, head.size()));
    return BmpInfo{h.width, h.height, h.bitCount};
}

PixelImage DecodeBmp(std::string_view b, std::int64_t maxPixels) {
    const Header h = ParseHeader(b, maxPixels, b.size());
    // Sized by depth and not by paletteCount, so any index the pixels can hold is in range;
    // entries the file lacks stay black.
    std::vector<std::array<std::uint8_t, 3>> palette(std::size_t{1} << std::min(h.bitCount, 8));
    for (std::size_t i = 0; i < h.paletteCount; ++i) {
        const std::size_t at = h.paletteOffset + i * h.paletteEntrySize;
        // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
        palette[i] = {static_cast<std::uint8_t>(b[at + 2]), static_cast<std::uint8_t>(b[at + 1]),
                      static_cast<std::uint8_t>(b[at])};
    }
    const bool withAlpha = h.masks[3] != 0;
    PixelImage out(h.width, h.height, withAlpha ? 4 : 3);
    // Takes the row as counted in the file and flips it for bottom-up pictures: with 10 rows, file
    // row 0 lands on y = 9. It leaves alpha alone.
    auto put = [&](int x, int fileRow, const std::array<std::uint8_t, 3>& rgb) {
        const int y = h.topDown ? fileRow : h.height - 1 - fileRow;
        std::uint8_t* p = out.Pixel(x, y);
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
    };
    const std::string_view data = b.substr(h.pixelOffset);

    if (h.compression == kRle8 || h.compression == kRle4) {
        // Run-length data may skip pixels or end early, so whatever it never reaches shows palette
        // entry 0.
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) put(x, y, palette[0]);
        const bool four = h.compression == kRle4;
        std::size_t at = 0;
        std::int64_t x = 0, y = 0;
        // Pixels outside the picture are dropped but still move x, so an overlong literal run does
        // not wrap into the next row.
        auto plot = [&](unsigned index) {
            if (x < h.width && y < h.height) put(static_cast<int>(x), static_cast<int>(y), palette[index]);
            ++x;
        };
        // Each step starts with a byte pair. A non-zero first byte is a run; after a zero, the
        // second byte is end of row (0), end of picture (1), a jump (2) or the length of a literal
        // run (3 and up). Data that stops short ends the loop without an error, keeping what was
        // drawn.
        while (at + 2 <= data.size() && y < h.height) {
            const unsigned count = static_cast<unsigned char>(data[at]);
            const unsigned value = static_cast<unsigned char>(data[at + 1]);
            at += 2;
            if (count > 0) {
                // At 4 bits the two halves of the byte alternate, high half first: count 5 with
                // value 0x12 draws 1, 2, 1, 2, 1.
                for (unsigned i = 0; i < count && x < h.width; ++i)
                    plot(four ? ((i % 2 == 0) ? value >> 4 : value & 15) : value);
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 2 > data.size()) break;
                // The jump is relative to the current position, and the second byte moves on in
                // file rows, which is up in the picture.
                x += static_cast<unsigned char>(data[at]);
                y += static_cast<unsigned char>(data[at + 1]);
                at += 2;
            } else {
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > data.size()) break;
                for (unsigned i = 0; i < value; ++i) {
                    const unsigned byte = static_cast<unsigned char>(data[at + (four ? i / 2 : i)]);
                    plot(four ? ((i % 2 == 0) ? byte >> 4 : byte & 15) : byte);
                }
                // Literal runs are padded to an even length: five 4-bit pixels take 3 bytes, so 4
                // are passed over. Without this, the next pair would be read one byte off.
                at += bytes + (bytes % 2);
            }
        }
        return out;
    }

    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, hence 16 bytes a
    // row.
    const std::uint64_t stride = ((std::uint64_t{static_cast<std::uint32_t>(h.width)} * h.bitCount + 31) / 32) * 4;
    // This one check covers every read in the loop below. It counts the last row's padding too, so
    // a file that leaves that out is refused.
    if (stride * static_cast<std::uint64_t>(h.height) > data.size()) Bad("the pixel data is cut short");
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    bool anyAlpha = false;
    for (int row = 0; row < h.height; ++row) {
        const auto* line = reinterpret_cast<const unsigned char*>(data.data()) + static_cast<std::size_t>(stride) * row;
        for (int x = 0; x < h.width; ++x) {
            switch (h.bitCount) {
                case 1: case 4: case 8: {
                    const int bits = h.bitCount;
                    const std::size_t bit = static_cast<std::size_t>(x) * bits;
                    const unsigned byte = line[bit / 8];
                    // The leftmost pixel is in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12: byte 1, shift 8 - 4 - 4 = 0, so the low half.
                    const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    put(x, row, palette[index]);
                    break;
                }
                case 24: {
                    const unsigned char* p = line + 3 * static_cast<std::size_t>(x);
                    put(x, row, {p[2], p[1], p[0]});
                    break;
                }
                default: {
                    const unsigned char* p = line + static_cast<std::size_t>(x) * (h.bitCount / 8);
                    const std::uint32_t v = h.bitCount == 16 ? (p[0] | std::uint32_t{p[1]} << 8)
                                                             : (p[0] | std::uint32_t{p[1]} << 8 |
                                                                std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
                    put(x, row, {red.Take(v), green.Take(v), blue.Take(v)});
                    if (withAlpha) {
                        const std::uint8_t a = alpha.Take(v);
                        anyAlpha = anyAlpha || a != 0;
                        // Since put writes colour only, the row flip is repeated here and must
                        // stay the same as the one in put.
                        out.Pixel(x, h.topDown ? row : h.height - 1 - row)[3] = a;
                    }
                }
            }
        }
    }
    // Alpha of 0 throughout is taken as a field nobody filled in; keeping it would make the whole
    // picture invisible. It can only be decided after the last pixel.
    if (withAlpha && !anyAlpha)
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return out;
}

std::string EncodeBmp(const PixelImage& image) {
    // Without alpha: the plain 40-byte header at 24 bits. With alpha: the
    // 108-byte header at 32 bits with bit-field masks, which names the alpha byte.
    const bool alpha = image.HasAlpha();
    const int bytesPerPixel = alpha ? 4 : 3;
    const std::size_t headerSize = alpha ? 108 : 40;
    const std::size_t offset = 14 + headerSize;
    // Rounded up to a multiple of 4, as the decoder expects: 5 pixels at 3 bytes are 15, stored as
    // 16.
    const std::size_t stride = (static_cast<std::size_t>(image.width) * bytesPerPixel + 3) / 4 * 4;
    const std::size_t dataSize = stride * static_cast<std::size_t>(image.height);
    // The zero fill also supplies the row padding and every header field not set below.
    std::string out(offset + dataSize, '\0');
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(out.size()));
    put32(10, static_cast<std::uint32_t>(offset));
    put32(14, static_cast<std::uint32_t>(headerSize));
    put32(18, static_cast<std::uint32_t>(image.width));
    // A positive height declares bottom-up rows, which the row loop below must match.
    put32(22, static_cast<std::uint32_t>(image.height));
    put16(26, 1);
    put16(28, static_cast<std::uint32_t>(bytesPerPixel * 8));
    put32(30, alpha ? kBitFields : kRgb);
    put32(34, static_cast<std::uint32_t>(dataSize));
    put32(38, 3780);  // 96 dpi
    put32(42, 3780);
    if (alpha) {
        // Read as little-endian numbers, these masks put blue, green, red and alpha in bytes 0 to
        // 3, the order the pixel loop writes.
        put32(54, 0x00FF0000);
        put32(58, 0x0000FF00);
        put32(62, 0x000000FF);
        put32(66, 0xFF000000);
        put32(70, 0x73524742);  // "sRGB"
    }
    for (int y = 0; y < image.height; ++y) {
        // The picture's last row goes first in the file: with 10 rows, y = 9 is written right at
        // offset.
        char* line = out.data() + offset + stride * static_cast<std::size_t>(image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.Pixel(x, y);
            char* q = line + static_cast<std::size_t>(x) * bytesPerPixel;
            q[0] = static_cast<char>(p[2]);
            q[1] = static_cast<char>(p[1]);
            q[2] = static_cast<char>(p[0]);
            if (alpha) q[3] = static_cast<char>(p[3]);
        }
    }
    return out;
}

}  // namespace platform
