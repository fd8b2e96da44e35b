// Windows bitmap files (.bmp), read and written by our own code: the loaders
// that libvips has for them run outside programs, which we never allow.
//
// Read: the core (12-byte) and info (40-byte and later) headers; uncompressed 1,
// 4, 8, 16, 24 and 32 bits per pixel, bit-field masks for 16 and 32 bits, RLE8
// and RLE4. Rows may be stored bottom-up or top-down. Alpha is taken only from a
// bit-field alpha mask; a picture whose alpha is 0 everywhere is opaque.
// Written: 24 bits per pixel, or 32 with an alpha mask when there is alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imaging/pixel_image.h"

namespace platform {

struct BmpInfo {
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

// True when the bytes begin like a bitmap file ("BM").
bool LooksLikeBmp(std::string_view bytes);

// The header's size and depth. Throws PictureError (Unreadable, or TooLarge
// above maxPixels).
BmpInfo ReadBmpInfo(std::string_view bytes, std::int64_t maxPixels = kMaxPicturePixels);
// The same from the file's first bytes (kBmpHeadBytes of them hold the
// headers, the masks and the palette) and its whole size.
inline constexpr std::size_t kBmpHeadBytes = 4096;
BmpInfo ReadBmpHead(std::string_view head, std::uint64_t fileSize, std::int64_t maxPixels = kMaxPicturePixels);

// The whole picture: 3 channels, or 4 when the file carries alpha. Throws
// PictureError (Unreadable, or TooLarge above maxPixels).
PixelImage DecodeBmp(std::string_view bytes, std::int64_t maxPixels = kMaxPicturePixels);

// The file bytes of the picture.
std::string EncodeBmp(const PixelImage& image);

}  // namespace platform
