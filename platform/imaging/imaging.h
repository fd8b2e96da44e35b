// Pictures: decoding a file once into pixels, the bicubic resize, saving, and
// the per-pixel blend of a logo. Built on libvips, whose headers stay inside
// this layer.
//
// libvips runs none of the loaders it marks untrusted (those that start outside
// programs or reach the network); bitmap files are read by our own decoder
// instead. Pictures above a pixel cap are refused like unreadable ones. A GIF or
// a multi-page TIFF gives its first frame, except through ReadFrames and
// DecodeFrames, which give every frame of a GIF (the cap then applies to each). The layer may be used from several threads at
// once; each picture's own operations run on one thread (the library's
// concurrency is set to 1 once, when it starts), so pictures worked side by
// side share the cores. libvips runs its plain loops, never code compiled at
// run time by liborc, whose code memory is not freed safely from several
// threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/pixel_image.h"
#include "platform/imaging/text_mask.h"

namespace platform {

enum class PictureKind { Jpeg, Png, Gif, Bmp, Tiff, WebP, Other };

// For a program whose threads work on pictures: buffers of 128 KiB and more
// get memory of their own from the system and give it back when freed. (The C
// library otherwise raises that bound after large buffers are freed, and later
// buffers of picture size then stay in its heap, resident, after the picture
// is done.) Called once at the start of the program, before its threads; a
// library loaded into another program's process never calls it, since the
// host's allocator is the host's.
void ReturnPictureBuffersWhenFreed();

struct PictureInfo {
    PictureKind kind = PictureKind::Other;
    int width = 0;
    int height = 0;
    // The channels DecodePicture gives: 3, or 4 when the file may carry alpha.
    int channels = 3;
    // What the decoder holds beside the pixels it gives, at most: the whole
    // picture where the format cannot be read a few rows at a time (the
    // coefficients of a progressive JPEG, an interlaced PNG, a frame of a GIF
    // or WebP, a TIFF strip, a format we know no better), the whole file of a
    // bitmap.
    std::uint64_t decoderBytes = 0;
    // The frames of an animated GIF, each width x height; 1 for any other
    // picture.
    int frames = 1;
};

// Reads only what the file says of itself (a bitmap's header, not its
// pixels). Throws PictureError (Unreadable, TooLarge).
PictureInfo ReadPictureInfo(const std::filesystem::path& file, std::int64_t maxPixels = kMaxPicturePixels);

struct DecodeOptions {
    // When both are above 0 the decoder may shrink while it reads (JPEG), to a
    // size that stays at least twice fitWidth x fitHeight in both directions, so
    // a resize to that size afterwards looks as it would from the full picture.
    int fitWidth = 0;
    int fitHeight = 0;
    std::int64_t maxPixels = kMaxPicturePixels;
};

// The picture's pixels in sRGB: 3 channels, or 4 when the file has alpha (a PNG
// or GIF with transparency). Throws PictureError (Unreadable, TooLarge).
PixelImage DecodePicture(const std::filesystem::path& file, const DecodeOptions& options = {});

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size of what DecodePicture gives with these options: the picture's
// own, or less when the decoder shrinks while it reads.
PictureSize DecodedSize(const PictureInfo& info, const DecodeOptions& options = {});

// The most memory DecodePicture holds at once for this picture: the pixels it
// gives (the decoded size, info.channels a pixel) and what the decoder holds
// beside them. Known from the header, before anything is decoded; measured
// with libvips 8.14, an upper bound for the formats we read.
std::uint64_t DecodeBytes(const PictureInfo& info, const DecodeOptions& options = {});

// The pause after each frame of an animation and its repeat count.
struct FrameTiming {
    std::vector<int> delays;  // milliseconds after each frame; empty when the file gives none
    int loop = 0;             // times the animation plays; 0 without end
};

// Every frame of a picture, in order: the frames of an animated GIF as they
// show (each drawn on the ones before as the file says, all of the picture's
// size), any other picture as one frame. Each frame is handed to `take` as
// soon as it is made; only the frame being made is held here, what the caller
// keeps is its own. The pixel cap applies to each frame. Throws PictureError
// (Unreadable, TooLarge), and what `take` throws.
FrameTiming ReadFrames(const std::filesystem::path& file, const std::function<void(PixelImage frame)>& take,
                       const DecodeOptions& options = {});

// Frames with their pauses and repeat count, all held at once.
struct PictureFrames {
    std::vector<PixelImage> frames;
    std::vector<int> delays;  // milliseconds after each frame; empty when the file gives none
    int loop = 0;             // times the animation plays; 0 without end
};

// ReadFrames, every frame kept. Frames that would hold more than maxBytes
// together are refused (TooLarge) before any is decoded.
PictureFrames DecodeFrames(const std::filesystem::path& file, std::uint64_t maxBytes,
                           const DecodeOptions& options = {});

// The picture resized to width x height with the bicubic kernel (each channel
// on its own; premultiply first when alpha should weigh the colours).
PixelImage ResizeBicubic(const PixelImage& image, int width, int height);

// The picture made smaller to width x height: first an average over whole
// blocks of pixels down to no less than twice the size, then the bicubic
// kernel, as a decoder that shrinks while it reads would give it. Much quicker
// than ResizeBicubic for a large reduction; the same for a small one.
PixelImage ShrinkBicubic(const PixelImage& image, int width, int height);

// The part (left, top, partWidth, partHeight) of the picture as it would be
// after ResizeBicubic(image, width, height); only that part is computed, so a
// huge stretch of which little is seen costs little.
PixelImage ResizeBicubicPart(const PixelImage& image, int width, int height, int left, int top, int partWidth,
                             int partHeight);

// 4 channels: a picture without alpha gets the given alpha everywhere.
PixelImage WithAlpha(const PixelImage& image, std::uint8_t alpha = 255);
// 3 channels: the alpha channel is dropped, colours stay as they are.
PixelImage WithoutAlpha(const PixelImage& image);
// 3 channels: the picture drawn over a plain background of that colour.
PixelImage FlattenOnto(const PixelImage& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Blends src (4 channels, premultiplied alpha) onto dst with its top-left corner
// at (left, top), the way the Windows AlphaBlend does with per-pixel alpha and a
// constant alpha: each colour c becomes s·k/255 + c·(1 − a·k/255/255), with s
// the source colour, a its alpha and k the constant alpha, rounded to the
// nearest integer and kept within 0..255. Pixels outside dst are clipped; dst
// with 4 channels has its alpha combined the same way.
void AlphaBlend(PixelImage& dst, int left, int top, const PixelImage& src, std::uint8_t constantAlpha);

// Draws a plain colour onto dst through a grey mask with its top-left corner at
// (left, top), as the desktop's text watermark blends it: with a the mask's
// value, each colour channel becomes dst + (colour − dst) × a × 0.004 (not
// a / 255), rounded to the nearest integer with ties to even. Nothing is drawn
// when left or top is negative, the mask is empty, or it does not lie wholly
// inside dst; answers whether it drew.
bool DrawMaskedColour(PixelImage& dst, int left, int top, const TextMask& mask, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue);

enum class SaveFormat { Jpeg, Png, Bmp, Gif, Tiff };

// The format that a file name's extension names, without regard to case:
// jpg, jpeg, jpe, jfif; png; bmp; gif; tif, tiff. Nothing for any other name.
std::optional<SaveFormat> SaveFormatFor(const std::filesystem::path& file);

// The file bytes of the picture in that format. JPEG is baseline (not
// progressive) with 2 x 2 chroma subsampling at the given quality (1..100), and
// drops alpha. Throws PictureError (WriteFailed).
std::string EncodePicture(const PixelImage& image, SaveFormat format, int jpegQuality = 90);

// Encodes the picture in the format its name's extension names and puts it at
// file through a temporary file in the same folder renamed over it, so a
// failure never loses the old file. The encoder writes to the file as it goes:
// the file's bytes are never held in memory as a whole. Throws PictureError
// (UnknownFormat, WriteFailed).
void SavePicture(const PixelImage& image, const std::filesystem::path& file, int jpegQuality = 90);
// The same, always as JPEG, whatever the name says.
void SaveJpeg(const PixelImage& image, const std::filesystem::path& file, int quality);

// Saves every frame to a .gif file name (through a temporary file renamed over
// it, as SavePicture, the encoder writing to the file as it goes and reading
// the frames where they are); any other format that the name's extension
// names gets the first frame alone, as SavePicture writes it. Throws
// PictureError (UnknownFormat, WriteFailed), std::invalid_argument for GIF
// frames that do not fit together (not all of one size, or of 3 or 4 channels).
void SaveFrames(const PictureFrames& frames, const std::filesystem::path& file, int jpegQuality = 90);

}  // namespace platform
