#include "quillon/picture_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "common/picture_format.h"
#include "platform/concurrency/process_workers.h"
#include "platform/imaging/imaging.h"
#include "platform/text/text.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

// The host's scripts may write either separator.
std::string HostPath(std::string_view text) {
    std::string path = platform::Trim(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A computed side: 0 becomes 1 (the picture still has a row or a column).
std::int64_t AtLeastOne(std::int64_t side) { return side == 0 ? 1 : side; }

// Sides beyond this are taken as a failure (nothing is written), not drawn.
constexpr std::int64_t kMaxSide = 100000;

// The frames of one animation together, at most: ten pictures of the largest
// size. Each frame is decoded and resized in turn, so this bounds the time a
// call takes on the host's thread.
constexpr std::int64_t kMaxAnimationPixels = 10 * platform::kMaxPicturePixels;

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// The host is told of a picture refused for its size; a picture that cannot
// be read stays a silent failure.
[[noreturn]] void Refuse(const std::string& file, const std::string& why) {
    throw PictureRefused("Изображение \"" + file + "\" не обработано: " + why);
}

[[noreturn]] void RefuseTooLarge(const std::string& file) {
    Refuse(file, "оно слишком велико (больше " + std::to_string(platform::kMaxPicturePixels / 1'000'000) +
                     " мегапикселей в кадре).");
}

// An animation's frames are decoded one at a time and kept as they will be
// written (keptFrameBytes each) until the copy is saved: what they hold
// together, with the frame being decoded, must fit the picture memory budget.
void CheckAnimation(const std::string& file, const platform::PictureInfo& info, std::uint64_t keptFrameBytes) {
    const std::int64_t pixels = std::int64_t{info.frames} * info.width * info.height;
    if (pixels > kMaxAnimationPixels)
        Refuse(file, "в анимации слишком много точек (кадров: " + std::to_string(info.frames) + ", каждый " +
                         std::to_string(info.width) + " x " + std::to_string(info.height) + "), больше " +
                         std::to_string(kMaxAnimationPixels / 1'000'000) + " мегапикселей вместе.");
    const std::uint64_t held = static_cast<std::uint64_t>(info.frames) * keptFrameBytes + platform::DecodeBytes(info);
    if (held > platform::kPictureMemoryBytes)
        Refuse(file, "кадры анимации (кадров: " + std::to_string(info.frames) + ") заняли бы " + Megabytes(held) +
                         " МБ памяти, больше допустимых " + Megabytes(platform::kPictureMemoryBytes) + " МБ.");
}

}  // namespace

void ResizePicture(std::string_view folder, std::string_view fileName, std::string_view newFileName, int width,
                   int height) {
    const std::string dir = platform::Trim(folder);
    const std::string name = platform::Trim(fileName);
    const std::string source = HostPath(dir + name);
    if (source.empty()) return;
    std::string target;
    const std::string newName = platform::Trim(newFileName);
    if (!newName.empty()) {
        target = dir + newName;
    } else {
        const std::size_t dot = name.find('.');
        if (dot == std::string::npos)
            throw std::runtime_error("Имя файла \"" + name +
                                     "\" не содержит точки: имя уменьшенной копии не составить.");
        const std::size_t next = name.find('.', dot + 1);
        const std::string second = name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        target = dir + name.substr(0, dot) + "_s." + second;
    }
    ResizePictureFile(source, HostPath(target), width, height);
}

bool ResizePictureFile(const std::string& source, const std::string& target, int width, int height) {
    try {
        const auto format = platform::SaveFormatFor(target);
        if (!format) return false;  // no format to write: nothing would be saved
        const platform::PictureInfo info = platform::ReadPictureInfo(source);
        const std::int64_t w = info.width, h = info.height;
        std::int64_t boundW = width, boundH = height;
        bool resize = false;
        if (w == h) {
            if (w <= boundW) return false;
            boundH = boundW;
            resize = true;
        } else if (h < w) {
            boundH = AtLeastOne(boundW * h / w);
            resize = w > boundW || h > boundH;
        } else {
            boundW = AtLeastOne(boundH * w / h);
            resize = w > boundW || h > boundH;
        }
        if (resize && (boundW <= 0 || boundH <= 0 || boundW > kMaxSide || boundH > kMaxSide)) return false;
        const int tw = static_cast<int>(boundW), th = static_cast<int>(boundH);
        if (info.kind == platform::PictureKind::Gif && *format == platform::SaveFormat::Gif) {
            // An animated GIF keeps every frame, each resized alike (the frames of
            // a GIF are all of the picture's size, so the first one decides).
            // The frames are read one at a time; only the resized ones are kept.
            const std::uint64_t keptFrameBytes =
                (resize ? static_cast<std::uint64_t>(tw) * static_cast<std::uint64_t>(th)
                        : static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)) *
                4;
            CheckAnimation(source, info, keptFrameBytes);
            platform::PictureFrames kept;
            kept.frames.reserve(static_cast<std::size_t>(info.frames));
            platform::FrameTiming timing = platform::ReadFrames(source, [&](platform::PixelImage frame) {
                // The file was counted before; more frames now is a file changed meanwhile.
                if (kept.frames.size() >= static_cast<std::size_t>(info.frames))
                    throw platform::PictureError(platform::PictureError::Kind::Unreadable, "the frames changed");
                kept.frames.push_back(resize ? platform::ResizeBicubic(frame, tw, th) : std::move(frame));
            });
            kept.delays = std::move(timing.delays);
            kept.loop = timing.loop;
            platform::SaveFrames(kept, target, 90);
            return true;
        }
        platform::PixelImage picture;
        if (resize) {
            picture = platform::ResizeBicubic(platform::DecodePicture(source, {.fitWidth = tw, .fitHeight = th}), tw, th);
        } else {
            picture = platform::DecodePicture(source);
        }
        platform::SavePicture(picture, target, 90);
        return true;
    } catch (const PictureRefused&) {
        throw;
    } catch (const platform::PictureError& e) {
        if (e.kind() == platform::PictureError::Kind::TooLarge) RefuseTooLarge(source);
        return false;
    } catch (...) {
        return false;
    }
}

std::optional<LogoPlacement> PlaceLogo(int pictureWidth, int pictureHeight, int logoWidth, int logoHeight,
                                       int sizePercent, int position) {
    if (logoWidth <= 0 || logoHeight <= 0) return std::nullopt;
    // The height-to-width ratio rounded to two decimals, halves to even.
    const double ratio = std::nearbyint(static_cast<double>(logoHeight) / logoWidth * 100.0) / 100.0;
    if (ratio == 0.0) return std::nullopt;
    const std::int64_t pw = pictureWidth, ph = pictureHeight, s = sizePercent;
    std::int64_t lw = 0, lh = 0;
    if (pw > ph) {
        lh = ph * s / 100;
        lw = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(lh) / ratio));
    } else {
        lw = pw * s / 100;
        lh = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(lw) * ratio));
    }
    lw = AtLeastOne(lw);
    lh = AtLeastOne(lh);
    if (std::llabs(lw) > kMaxSide || std::llabs(lh) > kMaxSide) return std::nullopt;
    LogoPlacement place{0, 0, static_cast<int>(lw), static_cast<int>(lh)};
    constexpr int margin = 10;
    switch (position) {
        case 0: place.left = margin, place.top = margin; break;
        case 1: place.left = margin, place.top = static_cast<int>(ph - lh - margin); break;
        case 2: place.left = static_cast<int>(pw - lw - margin), place.top = static_cast<int>(ph - lh - margin); break;
        case 3: place.left = static_cast<int>(pw - lw - margin), place.top = margin; break;
        case 4: place.left = static_cast<int>((pw - lw) / 2), place.top = static_cast<int>((ph - lh) / 2); break;
        default: break;
    }
    return place;
}

void PremultiplyAlpha(platform::PixelImage& logo) {
    if (logo.channels != 4) return;
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) t[a * 256 + c] = static_cast<std::uint8_t>(a * c / 255);
        return t;
    }();
    for (std::size_t i = 0; i + 3 < logo.pixels.size(); i += 4) {
        const std::size_t row = std::size_t{logo.pixels[i + 3]} * 256;
        logo.pixels[i] = table[row + logo.pixels[i]];
        logo.pixels[i + 1] = table[row + logo.pixels[i + 1]];
        logo.pixels[i + 2] = table[row + logo.pixels[i + 2]];
    }
}

void WatermarkPicture(std::string_view pictureFile, std::string_view logoFile, int position, int opacity,
                      int sizePercent) {
    const std::string picturePath = HostPath(pictureFile);
    const std::string logoPath = HostPath(logoFile);
    std::error_code ec;
    if (!fs::is_regular_file(picturePath, ec) || !fs::is_regular_file(logoPath, ec)) return;
    const std::string* reading = &picturePath;  // the file a refusal names
    try {
        int code = common::kNoFormat;
        {
            std::ifstream in(picturePath, std::ios::binary);
            if (!in) return;
            code = common::GetPictureFormat(&in);
        }
        // A GIF is read as GIF; anything else must be a JPEG.
        const platform::PictureKind wanted =
            common::PictureFormatName(code) == "GIF" ? platform::PictureKind::Gif : platform::PictureKind::Jpeg;
        if (platform::ReadPictureInfo(picturePath).kind != wanted) return;
        platform::PixelImage picture = platform::FlattenOnto(platform::DecodePicture(picturePath), 255, 255, 255);

        reading = &logoPath;
        if (platform::ReadPictureInfo(logoPath).kind != platform::PictureKind::Png) return;
        platform::PixelImage logo = platform::WithAlpha(platform::DecodePicture(logoPath), 255);

        const auto place = PlaceLogo(picture.width, picture.height, logo.width, logo.height, sizePercent, position);
        if (!place) return;
        PremultiplyAlpha(logo);

        // Only the part of the stretched logo that lands on the picture is made.
        if (place->width > 0 && place->height > 0) {
            const int x0 = std::max(place->left, 0), y0 = std::max(place->top, 0);
            const int x1 = static_cast<int>(std::min<std::int64_t>(picture.width, std::int64_t{place->left} + place->width));
            const int y1 = static_cast<int>(std::min<std::int64_t>(picture.height, std::int64_t{place->top} + place->height));
            if (x0 < x1 && y0 < y1) {
                const platform::PixelImage part = platform::ResizeBicubicPart(
                    logo, place->width, place->height, x0 - place->left, y0 - place->top, x1 - x0, y1 - y0);
                platform::AlphaBlend(picture, x0, y0, part, static_cast<std::uint8_t>(opacity & 0xFF));
            }
        }
        platform::SaveJpeg(picture, picturePath, 90);
    } catch (const platform::PictureError& e) {
        // The picture stays as it was; the host is told when it was refused
        // for its size.
        if (e.kind() == platform::PictureError::Kind::TooLarge) RefuseTooLarge(*reading);
    } catch (...) {
        // The picture stays as it was.
    }
}

}  // namespace quillon
