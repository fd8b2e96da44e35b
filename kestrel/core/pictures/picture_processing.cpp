#include "kestrel/core/pictures/picture_processing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <new>

#include "common/picture_format.h"
#include "kestrel/core/settings/page_rules.h"
#include "platform/files/atomic_file.h"
#include "platform/imaging/imaging.h"
#include "platform/text/error_reason.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// A whole number as the settings file holds it; what is not one ends the run.
int SettingNumber(const std::string& text, const char* what) {
    const std::string t = platform::Trim(text);
    int value = 0;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (t.empty() || ec != std::errc() || ptr != end)
        throw PictureStepError("Параметр обработки изображений \"" + std::string(what) + "\" не является числом: \"" +
                               t + "\"!");
    return value;
}

// Rows that a libvips resize has in hand as it passes them (measured with
// libvips 8.14; 4 bytes a pixel).
constexpr std::uint64_t kScaledRows = 640;

// Round to nearest, ties to even (the default rounding mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

int PlacementOf(int value) { return value >= 1 && value <= 5 ? value : 3; }

int FormatOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return common::kNoFormat;
    return common::GetPictureFormat(&in);
}

// Premultiplied copy of a picture with alpha, for resizing without dark fringes.
platform::PixelImage Premultiplied(const platform::PixelImage& image) {
    platform::PixelImage out = image;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned a = out.pixels[4 * i + 3];
        for (int c = 0; c < 3; ++c) out.pixels[4 * i + c] = static_cast<std::uint8_t>((out.pixels[4 * i + c] * a + 127) / 255);
    }
    return out;
}

}  // namespace

std::string CopyFailureReason(const std::exception& error) {
    if (const auto* e = dynamic_cast<const platform::FileWriteError*>(&error)) return platform::RussianReason(e->code());
    if (const auto* e = dynamic_cast<const platform::PictureError*>(&error)) {
        if (e->code() != 0) return platform::RussianReason(e->code());
        if (e->kind() == platform::PictureError::Kind::WriteFailed) return "не удалось закодировать изображение";
        return "не удалось обработать изображение";
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "недостаточно памяти";
    return "не удалось обработать изображение";
}

PictureWork ReadPictureWork(const KestrelSettings& s) {
    PictureWork w;
    w.convert = s.ConvertPicture;
    if (!w.convert) return w;
    w.smallWidth = SettingNumber(s.WidthSmallPict, "Ширина маленькой картинки");
    w.smallHeight = SettingNumber(s.HeightSmallPict, "Высота маленькой картинки");
    w.bigWidth = SettingNumber(s.WidthBigPict, "Ширина большой картинки");
    w.bigHeight = SettingNumber(s.HeightBigPict, "Высота большой картинки");
    if (!s.UseWaterMark) return w;
    w.placement = PlacementOf(SettingNumber(s.Placement, "Расположение"));
    if (s.UseLogo) {
        w.watermark = WatermarkKind::Logo;
        const std::string logo = platform::Trim(s.FileLogo);
        try {
            w.logo = platform::WithAlpha(platform::DecodePicture(logo));
        } catch (const platform::PictureError& e) {
            throw PictureStepError("Не удалось прочитать файл-логотип \"" + logo + "\"!");
        }
        return w;
    }
    w.watermark = WatermarkKind::Text;
    const int size = SettingNumber(s.TextFontSize, "Размер шрифта") & 0xFF;
    const int level = SettingNumber(s.Transparent, "Прозрачность") & 0xFF;
    const std::optional<std::uint32_t> colour = ColourFromText(s.TextFontColor);
    if (!colour)
        throw PictureStepError("Цвет шрифта водяного знака задан неверно: \"" + platform::Trim(s.TextFontColor) + "\"!");
    w.red = static_cast<std::uint8_t>(*colour >> 16);
    w.green = static_cast<std::uint8_t>(*colour >> 8);
    w.blue = static_cast<std::uint8_t>(*colour);
    platform::TextFont font;
    font.family = platform::Trim(s.TextFontIndex);
    if (font.family.empty()) font.family = "Arial";
    font.pointSize = size;
    font.bold = s.TextFontBold;
    font.italic = s.TextFontItalic;
    try {
        w.textMask = platform::RenderTextMask(s.TextLogo, font, static_cast<std::uint8_t>(level));
    } catch (const std::runtime_error& e) {
        throw PictureStepError("Не найден шрифт водяного знака \"" + font.family + "\"!");
    }
    return w;
}

std::optional<std::pair<int, int>> ShrinkSize(int w, int h, int boundWidth, int boundHeight) {
    if (w <= 0 || h <= 0) return std::nullopt;
    int tw = 0, th = 0;
    if (w == h) {
        if (w <= boundWidth) return std::nullopt;
        tw = th = boundWidth;
    } else if (h < w) {
        tw = boundWidth;
        th = static_cast<int>(static_cast<std::int64_t>(boundWidth) * h / w);
    } else {
        th = boundHeight;
        tw = static_cast<int>(static_cast<std::int64_t>(boundHeight) * w / h);
    }
    if (tw < 1 || th < 1) return std::nullopt;  // no picture of that size: left as it is
    if (w > tw || h > th) return std::make_pair(tw, th);
    return std::make_pair(w, h);  // never enlarged: saved again at its size
}

PictureRect LogoRect(int W, int H, int lw, int lh, int placement) {
    placement = PlacementOf(placement);
    const int sixtyW = RoundEven(0.6 * W);
    const int sixtyH = RoundEven(0.6 * H);
    PictureRect region;
    switch (placement) {
        case 1: region = {0, H - sixtyH, W - sixtyW, sixtyH}; break;
        case 3:
        case 4: region = {sixtyW, 0, W - sixtyW, H}; break;
        default: region = {0, 0, W - sixtyW, H}; break;  // 2 and 5
    }
    PictureRect r;
    if (lw <= 0 || lh <= 0) return r;
    const std::int64_t rw = region.width, rh = region.height;
    if (std::int64_t{lw} * rh < std::int64_t{lh} * rw) {
        r.height = region.height;
        r.width = static_cast<int>(std::int64_t{lw} * rh / lh);
        r.left = region.left + (region.width - r.width) / 2;
        r.top = region.top;
    } else {
        r.width = region.width;
        r.height = static_cast<int>(std::int64_t{lh} * rw / lw);
        r.left = region.left;
        r.top = region.top + (region.height - r.height) / 2;
    }
    switch (placement) {
        case 1:
        case 3: r.top = H - r.height; break;
        case 2:
        case 4: r.top = 0; break;
        default: r.left = RoundEven((W - r.width) / 2.0); break;
    }
    return r;
}

PictureRect TextRect(int W, int H, int w, int h, int placement) {
    placement = PlacementOf(placement);
    PictureRect r{0, 0, w, h};
    const bool left = placement == 1 || placement == 2;
    const bool top = placement == 2 || placement == 4;
    if (placement == 5) {
        r.left = W / 2 - w / 2;
        r.top = H / 2 - h / 2;
    } else {
        r.left = left ? 0 : W - w;
        r.top = top ? 0 : H - h;
    }
    return r;
}

void DrawTextWatermark(platform::PixelImage& picture, const PictureWork& work) {
    const platform::TextMask& m = work.textMask;
    const PictureRect r = TextRect(picture.width, picture.height, m.width, m.height, work.placement);
    platform::DrawMaskedColour(picture, r.left, r.top, m, work.red, work.green, work.blue);
}

void DrawLogoWatermark(platform::PixelImage& picture, const PictureWork& work) {
    if (work.logo.Empty()) return;
    const PictureRect r = LogoRect(picture.width, picture.height, work.logo.width, work.logo.height, work.placement);
    if (r.width < 1 || r.height < 1) return;
    const platform::PixelImage logo = Premultiplied(work.logo);
    // Only the part that lands on the picture is computed.
    const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
    const int x1 = std::min(r.left + r.width, picture.width), y1 = std::min(r.top + r.height, picture.height);
    if (x1 <= x0 || y1 <= y0) return;
    const platform::PixelImage part =
        platform::ResizeBicubicPart(logo, r.width, r.height, x0 - r.left, y0 - r.top, x1 - x0, y1 - y0);
    platform::AlphaBlend(picture, x0, y0, part, 255);
}

std::uint64_t PictureWorkBytes(const platform::PictureInfo& info, const platform::DecodeOptions& options,
                               bool flatten, const PictureWork& work) {
    std::uint64_t bytes = platform::DecodeBytes(info, options);
    const platform::PictureSize size = platform::DecodedSize(info, options);
    const std::uint64_t rgb = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * 3;
    if (info.channels == 4 && (flatten || work.watermark == WatermarkKind::Text)) bytes += rgb;
    if (work.watermark == WatermarkKind::Logo && !work.logo.Empty()) {
        // The logo premultiplied, and the part of it scaled to its place that
        // lands on the picture, with the rows the scaling has in hand.
        const PictureRect r = LogoRect(size.width, size.height, work.logo.width, work.logo.height, work.placement);
        const std::uint64_t partWidth = static_cast<std::uint64_t>(std::clamp(r.width, 0, size.width));
        const std::uint64_t partHeight = static_cast<std::uint64_t>(std::clamp(r.height, 0, size.height));
        bytes += static_cast<std::uint64_t>(work.logo.width) * static_cast<std::uint64_t>(work.logo.height) * 4 +
                 partWidth * partHeight * 4 + partWidth * 4 * kScaledRows;
    }
    return bytes;
}

namespace {

// The bounds of a shrunk copy; nothing for the full copy.
std::optional<std::pair<int, int>> ShrunkSizeOf(const platform::PictureInfo& info, CopyKind kind,
                                                const PictureWork& work) {
    switch (kind) {
        case CopyKind::Small: return ShrinkSize(info.width, info.height, work.smallWidth, work.smallHeight);
        case CopyKind::Big: return ShrinkSize(info.width, info.height, work.bigWidth, work.bigHeight);
        case CopyKind::Full: break;
    }
    return std::nullopt;
}

// A picture that no stage needs whole (no conversion, no watermark) may be
// shrunk by the decoder as it reads, when every copy that is not full is
// shrunk: to the largest of their sizes.
platform::DecodeOptions ShrinkWhileDecoding(const platform::PictureInfo& info, const std::vector<CopyFile>& copies,
                                            const PictureWork& work) {
    platform::DecodeOptions options;
    int fitW = 0, fitH = 0;
    bool allShrink = true;
    for (const CopyFile& c : copies) {
        if (c.kind == CopyKind::Full) continue;
        const auto size = ShrunkSizeOf(info, c.kind, work);
        if (!size || (size->first == info.width && size->second == info.height)) {
            allShrink = allShrink && !size.has_value();
            continue;
        }
        fitW = std::max(fitW, size->first);
        fitH = std::max(fitH, size->second);
    }
    if (allShrink && fitW > 0) {
        options.fitWidth = fitW;
        options.fitHeight = fitH;
    }
    return options;
}

// What the stages before the shrink made of the decoded picture.
struct StagedPicture {
    bool changed = false;  // the picture differs from the copied bytes
    int quality = 90;      // the JPEG quality of its last save
    bool shrinks = true;   // the shrink runs on it (the text watermark reads JPEG only)
};

// The conversion (a GIF or PNG becomes a JPEG over white) and the watermark,
// on the picture decoded from a source of `format` and `kind`.
StagedPicture RunStages(platform::PixelImage& px, int format, platform::PictureKind kind, const PictureWork& work) {
    StagedPicture staged;
    bool jpegLoads = kind == platform::PictureKind::Jpeg;
    if (format == common::kFormatGif || format == common::kFormatPng) {
        if (px.channels == 4) px = platform::FlattenOnto(px, 255, 255, 255);
        staged.changed = true;
        jpegLoads = true;
    }
    if (work.watermark == WatermarkKind::Logo) {
        DrawLogoWatermark(px, work);
        staged.changed = true;
        staged.quality = 90;
    } else if (work.watermark == WatermarkKind::Text) {
        if (!jpegLoads) {
            staged.shrinks = false;  // nothing more for these copies
        } else {
            if (px.channels == 4) px = platform::WithoutAlpha(px);
            DrawTextWatermark(px, work);
            staged.changed = true;
            staged.quality = 100;
        }
    }
    return staged;
}

// A copy the step could not finish goes, and is told.
void DropCopy(const CopyFile& c, const std::exception& e, std::vector<FailedCopy>* failed) {
    std::error_code ec;
    fs::remove(c.file, ec);
    if (failed) failed->push_back({c.file, CopyFailureReason(e)});
}

// Each copy as the picture's last stage saved it, shrunk or whole, encoded
// straight into its file (never held whole in memory) through a temporary
// file. A copy that cannot be written goes.
void WriteCopies(const std::vector<CopyFile>& copies, const platform::PixelImage& px, const platform::PictureInfo& info,
                 const StagedPicture& staged, const PictureWork& work, std::vector<FailedCopy>* failed) {
    for (const CopyFile& c : copies) {
        try {
            const auto size = staged.shrinks ? ShrunkSizeOf(info, c.kind, work) : std::nullopt;
            if (size) {
                const bool same = size->first == px.width && size->second == px.height;
                const std::string bytes =
                    same ? platform::EncodePicture(px, platform::SaveFormat::Jpeg, 90)
                         : platform::EncodePicture(platform::ShrinkBicubic(px, size->first, size->second),
                                                   platform::SaveFormat::Jpeg, 90);
                platform::ReplaceFileContents(c.file, bytes);
            } else if (staged.changed) {
                platform::SaveJpeg(px, c.file, staged.quality);
            }
        } catch (const std::exception& e) {
            DropCopy(c, e, failed);  // not what the step was to make of it
        }
    }
}

}  // namespace

bool ProcessCopies(const fs::path& source, const std::vector<CopyFile>& copies, const PictureWork& work,
                   const PictureMemory& memory, std::vector<FailedCopy>* failed) {
    if (!work.convert || copies.empty()) return true;
    const int format = FormatOf(source);
    const bool flatten = format == common::kFormatGif || format == common::kFormatPng;
    platform::PictureInfo info;
    try {
        info = platform::ReadPictureInfo(source);
    } catch (const platform::PictureError&) {
        return true;  // unreadable: the copies stay as copied
    }
    // The stages that need the whole picture: conversion, watermark.
    const platform::DecodeOptions options =
        flatten || work.watermark != WatermarkKind::None ? platform::DecodeOptions{}
                                                         : ShrinkWhileDecoding(info, copies, work);
    // What the picture will hold is reserved before it is decoded.
    platform::ByteBudget::Reservation held;
    if (memory.budget) {
        held = memory.budget->Reserve(PictureWorkBytes(info, options, flatten, work), memory.stop);
        if (!held) return false;
    }
    platform::PixelImage px;
    try {
        px = platform::DecodePicture(source, options);
    } catch (const platform::PictureError&) {
        return true;  // unreadable: the copies stay as copied
    }
    StagedPicture staged;
    try {
        staged = RunStages(px, format, info.kind, work);
    } catch (const std::exception& e) {
        for (const CopyFile& c : copies) DropCopy(c, e, failed);
        return true;
    }
    WriteCopies(copies, px, info, staged, work, failed);
    return true;
}

}  // namespace kestrel
