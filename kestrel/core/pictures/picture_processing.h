// What the picture step does to the copies of one source picture: conversion
// to JPEG (a GIF's first frame, a PNG over white), the watermark (text or
// logo) drawn on the full picture, and the shrink of the small and big copies.
//
// The source is decoded once for all its copies; each copy ends as it would
// after the step's stages run on it one after another: the same size, format
// and JPEG quality of its last save (100 after the text watermark, 90 for
// every other save), and a copy no stage changes stays byte for byte as it was
// copied.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/settings/settings.h"
#include "platform/concurrency/byte_budget.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/pixel_image.h"
#include "platform/imaging/text_mask.h"

namespace kestrel {

// An error that ends the run: a setting of the step that is not a number or
// a colour, a logo that cannot be read, a watermark font that is missing. The
// message is for the user. (A copy that cannot be written ends no run: it is
// counted and told at the run's end.)
class PictureStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class WatermarkKind { None, Text, Logo };

// The settings of the picture step, read once per run.
struct PictureWork {
    bool convert = false;
    int smallWidth = 150, smallHeight = 150;
    int bigWidth = 300, bigHeight = 300;
    WatermarkKind watermark = WatermarkKind::None;
    int placement = 3;  // 1..5; other values are taken as 3
    // Text watermark: the mask (transparency as its level) and the colour.
    platform::TextMask textMask;
    std::uint8_t red = 0, green = 0, blue = 0;
    // Logo watermark: the logo with alpha (4 channels, straight alpha).
    platform::PixelImage logo;
};

// Reads the step's settings. Throws PictureStepError for a number or colour
// that is not one, and for a logo that does not decode.
PictureWork ReadPictureWork(const KestrelSettings& settings);

// The size a copy is shrunk to within the bounds, from the picture's size w x h:
// a square picture becomes boundWidth square (nothing when it is not larger),
// a landscape one boundWidth wide, a portrait one boundHeight high, the other
// side in proportion (integer division). Nothing when the picture is to be
// left as it is (a square within the bound, or a side that would be 0). A
// picture smaller than the target keeps its size.
std::optional<std::pair<int, int>> ShrinkSize(int w, int h, int boundWidth, int boundHeight);

struct PictureRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PictureRect&) const = default;
};

// Where the logo goes on a pictureWidth x pictureHeight picture: the region
// of the placement, the logo fitted into it keeping its proportions, then
// moved to the bottom or top edge or centred across.
PictureRect LogoRect(int pictureWidth, int pictureHeight, int logoWidth, int logoHeight, int placement);

// Where the text mask goes: left, right or centre and top, bottom or centre
// by placement (integer halves truncate).
PictureRect TextRect(int pictureWidth, int pictureHeight, int maskWidth, int maskHeight, int placement);

// The watermarks, drawn in place.
void DrawTextWatermark(platform::PixelImage& picture, const PictureWork& work);
void DrawLogoWatermark(platform::PixelImage& picture, const PictureWork& work);

struct CopyFile {
    std::filesystem::path file;
    CopyKind kind = CopyKind::Small;
};

// The most memory that working one source holds at once, known from its
// header before it is decoded (with `options` as the decoder is to be given
// them): the decoded picture and what the decoder holds beside it, a second
// picture while one with alpha is flattened onto white (`flatten`: a GIF or
// PNG) or loses its alpha for the text watermark, and the logo as it is
// scaled and blended. The copies are encoded straight into their files and
// add nothing.
std::uint64_t PictureWorkBytes(const platform::PictureInfo& info, const platform::DecodeOptions& options,
                               bool flatten, const PictureWork& work);

// A copy the step could not finish (its conversion, watermark, shrink or
// saving failed): its file is removed, never kept half made or unconverted.
struct FailedCopy {
    std::filesystem::path file;
    std::string reason;  // in Russian
};

// The reason a copy could not be made or finished, in Russian: the system's
// reason for a file that could not be put on disk, else what failed.
std::string CopyFailureReason(const std::exception& error);

// Where a source's memory is reserved before it is decoded.
struct PictureMemory {
    platform::ByteBudget* budget = nullptr;  // none: nothing is reserved
    std::stop_token stop;                    // ends the wait for the budget
};

// Works the copies of one source (files that already hold the source's
// bytes). A source that does not decode, or has more pixels than the cap,
// leaves its copies as copied. A copy whose work fails once the source is
// decoded (a full disk, a file-size limit, an encoder's failure) is removed
// and added to `failed`. With a budget, what the source will hold
// (PictureWorkBytes) is reserved before it is decoded and given back at the
// end. False when a stop came while it waited for the budget: the copies stay
// as copied.
bool ProcessCopies(const std::filesystem::path& source, const std::vector<CopyFile>& copies, const PictureWork& work,
                   const PictureMemory& memory = {}, std::vector<FailedCopy>* failed = nullptr);

}  // namespace kestrel
