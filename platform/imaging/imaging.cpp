#include "platform/imaging/imaging.h"

#include <malloc.h>
#include <vips/vips8>
// After vips8, which it needs first.
#include <vips/vector.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/imaging/bmp_codec.h"
#include "platform/text/text.h"

namespace platform {

namespace {

using vips::VImage;

[[noreturn]] void Fail(PictureError::Kind kind, const std::filesystem::path& file, const std::string& why) {
    throw PictureError(kind, "\"" + file.string() + "\": " + why);
}

// Starts libvips once per process: no loader it marks untrusted, no
// operation cache (files are rewritten in place, and a cached load would give
// the old pixels back), and no run-time compiled vector code.
//
// libvips compiles a small program with liborc for each resize (and a few
// other operations) and frees it with the operation. liborc 0.4.33 frees
// that code's memory without its own lock, so pictures resized on several
// threads at once corrupt liborc's list of code memory and the process ends
// with a segmentation fault (in orc_code_free, or in the next
// orc_code_allocate_codemem). libvips' plain C loops do the same work
// without liborc.
void EnsureVips() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("orvaliskit") == 0;
        if (started) {
            vips_vector_set_enabled(FALSE);
            vips_block_untrusted_set(TRUE);
            vips_cache_set_max(0);
            // Each picture's operations run on one thread: pictures are
            // worked side by side by the process's picture pool, which owns
            // the cores.
            vips_concurrency_set(1);
        } else {
            vips_error_clear();
        }
    });
    if (!started) throw PictureError(PictureError::Kind::Unreadable, "the picture library did not start");
}

std::string TakeVipsError(const vips::VError& e) {
    std::string why = e.what();
    vips_error_clear();
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

bool StartsLikeBmp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    return in.gcount() == 2 && LooksLikeBmp(std::string_view(head, 2));
}

// The size of a file our own decoder reads whole; larger ones are refused.
std::uintmax_t WholeFileSize(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) Fail(PictureError::Kind::Unreadable, file, "cannot be read: " + ec.message());
    if (size > (std::uintmax_t{1} << 31)) Fail(PictureError::Kind::TooLarge, file, "the file is too large");
    return size;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    WholeFileSize(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(PictureError::Kind::Unreadable, file, "cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

PictureKind KindOfLoader(std::string_view loaderName) {
    const std::string loader = AsciiLower(loaderName);  // "VipsForeignLoadNsgifFile", ...
    const auto has = [&](const char* what) { return loader.find(what) != std::string::npos; };
    if (has("jpeg")) return PictureKind::Jpeg;
    if (has("png")) return PictureKind::Png;
    if (has("gif")) return PictureKind::Gif;
    if (has("tiff")) return PictureKind::Tiff;
    if (has("webp")) return PictureKind::WebP;
    return PictureKind::Other;
}

// The loader libvips would use, or Unreadable. Blocked loaders count as none.
PictureKind FindLoader(const std::filesystem::path& file) {
    const char* loader = vips_foreign_find_load(file.c_str());
    if (loader == nullptr) {
        vips_error_clear();
        Fail(PictureError::Kind::Unreadable, file, "not a picture in a format we read");
    }
    return KindOfLoader(loader);
}

void CheckPixels(const std::filesystem::path& file, std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    if (width <= 0 || height <= 0) Fail(PictureError::Kind::Unreadable, file, "the picture has no pixels");
    if (width * height > maxPixels)
        Fail(PictureError::Kind::TooLarge, file,
             "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

// 8-bit sRGB with 3 bands, or 4 with alpha.
VImage ToRgb8(VImage image) {
    const VipsInterpretation interpretation = image.interpretation();
    if (interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_B_W &&
        interpretation != VIPS_INTERPRETATION_MULTIBAND)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) {
        if (image.format() == VIPS_FORMAT_USHORT || image.format() == VIPS_FORMAT_SHORT)
            image = image.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
        else
            image = image.cast(VIPS_FORMAT_UCHAR);
    }
    switch (image.bands()) {
        case 1: return VImage::bandjoin(std::vector<VImage>{image, image, image});
        case 2: {
            const VImage grey = image.extract_band(0);
            return VImage::bandjoin(std::vector<VImage>{grey, grey, grey, image.extract_band(1)});
        }
        case 3:
        case 4: return image;
        default: return image.extract_band(0, VImage::option()->set("n", 4));
    }
}

PixelImage ToPixels(const VImage& rgb) {
    // Written straight into our buffer: a large picture is held once, not twice.
    PixelImage out(rgb.width(), rgb.height(), rgb.bands());
    VImage target = VImage::new_from_memory(out.pixels.data(), out.pixels.size(), out.width, out.height,
                                            out.channels, VIPS_FORMAT_UCHAR);
    rgb.write(target);
    return out;
}

VImage FromPixels(const PixelImage& image) {
    VImage in = VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                        image.width, image.height, image.channels, VIPS_FORMAT_UCHAR);
    return in.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string TakeBlob(VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

void CheckImage(const PixelImage& image, const char* what) {
    if (image.Empty() || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * image.channels)
        throw std::invalid_argument(std::string(what) + ": not a picture of 3 or 4 channels");
}

std::uint8_t Round255(unsigned value) { return static_cast<std::uint8_t>((value + 127) / 255); }

// Rows of a picture that libvips holds while it passes them from the file to
// our pixels (with 4 bytes a pixel).
constexpr std::uint64_t kRowsInFlight = 640;

// The factor a JPEG is shrunk by while it is read (1, 2, 4 or 8): the largest
// that keeps at least twice the fit size in both directions.
int JpegShrink(PictureKind kind, int width, int height, const DecodeOptions& options) {
    if (kind != PictureKind::Jpeg || options.fitWidth <= 0 || options.fitHeight <= 0) return 1;
    const double factor = std::min(static_cast<double>(width) / options.fitWidth,
                                   static_cast<double>(height) / options.fitHeight);
    return factor >= 16 ? 8 : factor >= 8 ? 4 : factor >= 4 ? 2 : 1;
}

// What the savers are given: JPEG baseline, 2 x 2 chroma subsampling, no
// metadata; the other formats as libvips writes them.
vips::VOption* SaveOptions(SaveFormat format, int jpegQuality) {
    vips::VOption* options = VImage::option();
    if (format == SaveFormat::Jpeg)
        options->set("Q", std::clamp(jpegQuality, 1, 100))
            ->set("interlace", false)
            ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
            ->set("strip", true);
    return options;
}

// The picture as libvips saves it in that format: a JPEG without alpha (the
// band is left out as the rows are read, not copied first).
VImage ToSave(const PixelImage& image, SaveFormat format) {
    VImage in = FromPixels(image);
    if (format == SaveFormat::Jpeg && image.channels == 4) in = in.extract_band(0, VImage::option()->set("n", 3));
    return in;
}

// A libvips target that hands what the encoder writes to a file replacement;
// the first failure is kept and ends the encoding. The encoder writes from a
// thread of its own, which glib hands the work to through locks the thread
// sanitizer does not see: the target is published to that thread (Publish,
// then every write acquires it), and the lock orders the writes before what
// the caller does with the file afterwards.
struct FileTarget {
    FileReplacement& file;
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<bool> published{false};

    // Once made, before the encoder may call OnWrite.
    void Publish() { published.store(true, std::memory_order_release); }

    static gint64 OnWrite(VipsTargetCustom*, const void* data, gint64 length, void* self) {
        auto* s = static_cast<FileTarget*>(self);
        if (!s->published.load(std::memory_order_acquire)) return -1;
        std::lock_guard lock(s->mutex);
        if (s->failure) return -1;
        try {
            s->file.Write(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)));
        } catch (...) {
            s->failure = std::current_exception();
            return -1;
        }
        return length;
    }
    // Once the encoder has returned.
    std::exception_ptr Failure() {
        std::lock_guard lock(mutex);
        return failure;
    }
};

// Puts at file what `save` writes to the libvips target it is given, as the
// encoder goes; the old file is replaced only when all went well.
void StreamToFile(const std::filesystem::path& file, const std::function<void(const vips::VTarget&)>& save) {
    try {
        FileReplacement out(file);
        EnsureVips();
        FileTarget stream{out, {}, nullptr};
        stream.Publish();
        try {
            VipsTargetCustom* custom = vips_target_custom_new();
            g_signal_connect(custom, "write", G_CALLBACK(&FileTarget::OnWrite), &stream);
            const vips::VTarget target(VIPS_TARGET(custom));
            save(target);
        } catch (const vips::VError& e) {
            const std::string why = TakeVipsError(e);
            if (const std::exception_ptr failure = stream.Failure()) std::rethrow_exception(failure);
            throw PictureError(PictureError::Kind::WriteFailed, "encoding failed: " + why);
        }
        if (const std::exception_ptr failure = stream.Failure()) std::rethrow_exception(failure);
        out.Commit();
    } catch (const FileWriteError& e) {
        throw PictureError(PictureError::Kind::WriteFailed, e.what(), e.code());
    }
}

// Encodes into the file as the encoder goes (a TIFF or a bitmap in memory
// first); it replaces the old file only when all went well.
void StreamPicture(const PixelImage& image, SaveFormat format, int jpegQuality, const std::filesystem::path& file) {
    CheckImage(image, "SavePicture");
    if (format == SaveFormat::Bmp || format == SaveFormat::Tiff) {
        // A TIFF encoder goes back in what it wrote: it is made in memory.
        const std::string bytes = EncodePicture(image, format, jpegQuality);
        try {
            FileReplacement out(file);
            out.Write(bytes);
            out.Commit();
        } catch (const FileWriteError& e) {
            throw PictureError(PictureError::Kind::WriteFailed, e.what(), e.code());
        }
        return;
    }
    StreamToFile(file, [&](const vips::VTarget& target) {
        const VImage in = ToSave(image, format);
        if (format == SaveFormat::Jpeg)
            in.jpegsave_target(target, SaveOptions(format, jpegQuality));
        else if (format == SaveFormat::Png)
            in.pngsave_target(target, SaveOptions(format, jpegQuality));
        else
            in.gifsave_target(target, SaveOptions(format, jpegQuality));
    });
}

// The frames as one picture for the GIF encoder, one below the other, each
// page marked, with their pauses and repeat count. The frames' own pixels are
// read, not copied; they must outlive the picture.
VImage FramesPicture(const PictureFrames& frames, const char* what) {
    if (frames.frames.empty()) throw std::invalid_argument(std::string(what) + ": no frame");
    const PixelImage& first = frames.frames.front();
    bool alpha = false;
    for (const PixelImage& frame : frames.frames) {
        CheckImage(frame, what);
        if (frame.width != first.width || frame.height != first.height)
            throw std::invalid_argument(std::string(what) + ": the frames are not of one size");
        alpha = alpha || frame.HasAlpha();
    }
    const std::size_t count = frames.frames.size();
    if (static_cast<std::int64_t>(first.height) * static_cast<std::int64_t>(count) > VIPS_MAX_COORD)
        throw std::invalid_argument(std::string(what) + ": too many frames");
    EnsureVips();
    try {
        std::vector<VImage> pages;
        pages.reserve(count);
        for (const PixelImage& frame : frames.frames) {
            VImage page = FromPixels(frame);
            if (alpha && !frame.HasAlpha()) page = page.bandjoin_const({255.0});
            pages.push_back(page);
        }
        VImage image = count == 1 ? pages.front() : VImage::arrayjoin(pages, VImage::option()->set("across", 1));
        image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        image.set("page-height", first.height);
        image.set("loop", std::max(frames.loop, 0));
        if (!frames.delays.empty()) {
            std::vector<int> delays = frames.delays;
            delays.resize(count, delays.back());
            image.set("delay", delays);
        }
        return image;
    } catch (const vips::VError& e) {
        throw PictureError(PictureError::Kind::WriteFailed, "encoding failed: " + TakeVipsError(e));
    }
}

}  // namespace

void ReturnPictureBuffersWhenFreed() {
    // Setting the bound by hand also keeps the C library from moving it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

PictureInfo ReadPictureInfo(const std::filesystem::path& file, std::int64_t maxPixels) {
    if (StartsLikeBmp(file)) {
        const std::uintmax_t size = WholeFileSize(file);
        std::ifstream in(file, std::ios::binary);
        std::string head(kBmpHeadBytes, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        const BmpInfo bmp = ReadBmpHead(head, size, maxPixels);
        PictureInfo info{PictureKind::Bmp, bmp.width, bmp.height};
        info.channels = bmp.bitCount == 16 || bmp.bitCount == 32 ? 4 : 3;  // bit fields may carry alpha
        info.decoderBytes = size;  // the decoder reads the whole file
        return info;
    }
    EnsureVips();
    const PictureKind kind = FindLoader(file);
    try {
        const VImage header =
            VImage::new_from_file(file.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        CheckPixels(file, header.width(), header.height(), maxPixels);
        PictureInfo info{kind, header.width(), header.height()};
        const int bands = header.bands();
        info.channels = bands == 2 || bands >= 4 ? 4 : 3;
        const std::uint64_t pixels = static_cast<std::uint64_t>(header.width()) * header.height();
        const std::uint64_t whole = pixels * static_cast<std::uint64_t>(bands) *
                                    static_cast<std::uint64_t>(vips_format_sizeof(header.format()));
        const bool interlaced = header.get_typeof("interlaced") != 0 && header.get_int("interlaced") != 0;
        // Measured with libvips 8.14 on pictures of 25 and 100 megapixels.
        switch (kind) {
            case PictureKind::Jpeg:
                // A progressive JPEG is read from its coefficients, all of them
                // held (2 bytes each; the colour ones a quarter when 4:2:0);
                // a baseline one a few rows at a time.
                if (interlaced) {
                    const bool quarter = bands == 3 && header.get_typeof("jpeg-chroma-subsample") != 0 &&
                                         std::string_view(header.get_string("jpeg-chroma-subsample")) == "4:2:0";
                    info.decoderBytes = quarter ? pixels * 3 : pixels * 2 * static_cast<std::uint64_t>(bands);
                }
                break;
            case PictureKind::Png: info.decoderBytes = interlaced ? whole : 0; break;
            case PictureKind::Gif: {  // the whole file and a frame with alpha
                std::error_code ec;
                const std::uintmax_t size = std::filesystem::file_size(file, ec);
                info.decoderBytes = pixels * 4 + (ec ? 0 : size);
                if (header.get_typeof("n-pages") != 0) info.frames = std::max(header.get_int("n-pages"), 1);
                break;
            }
            case PictureKind::WebP: info.decoderBytes = pixels * 8; break;  // two frames with alpha
            default: info.decoderBytes = whole; break;  // a strip may be the whole picture
        }
        // The rows on their way, a few hundred at the most.
        info.decoderBytes += static_cast<std::uint64_t>(header.width()) *
                             std::min<std::uint64_t>(static_cast<std::uint64_t>(header.height()), kRowsInFlight) * 4;
        return info;
    } catch (const vips::VError& e) {
        Fail(PictureError::Kind::Unreadable, file, TakeVipsError(e));
    }
}

PictureSize DecodedSize(const PictureInfo& info, const DecodeOptions& options) {
    const int shrink = JpegShrink(info.kind, info.width, info.height, options);
    return PictureSize{(info.width + shrink - 1) / shrink, (info.height + shrink - 1) / shrink};
}

std::uint64_t DecodeBytes(const PictureInfo& info, const DecodeOptions& options) {
    const PictureSize size = DecodedSize(info, options);
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) *
               static_cast<std::uint64_t>(info.channels) +
           info.decoderBytes;
}

PixelImage DecodePicture(const std::filesystem::path& file, const DecodeOptions& options) {
    if (StartsLikeBmp(file)) return DecodeBmp(ReadWholeFile(file), options.maxPixels);
    EnsureVips();
    const PictureKind kind = FindLoader(file);
    try {
        VImage image = VImage::new_from_file(file.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        CheckPixels(file, image.width(), image.height(), options.maxPixels);
        const int shrink = JpegShrink(kind, image.width(), image.height(), options);
        if (shrink > 1)
            image = VImage::new_from_file(
                file.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("shrink", shrink));
        return ToPixels(ToRgb8(image));
    } catch (const vips::VError& e) {
        Fail(PictureError::Kind::Unreadable, file, TakeVipsError(e));
    }
}

namespace {

// ReadFrames, refusing as TooLarge before anything is decoded frames that
// would hold more than maxBytes together.
FrameTiming ReadFramesWithin(const std::filesystem::path& file, const std::function<void(PixelImage frame)>& take,
                             const DecodeOptions& options, std::uint64_t maxBytes) {
    const auto checkBytes = [&](std::uint64_t frames, std::uint64_t width, std::uint64_t height, int channels) {
        if (frames * width * height * static_cast<std::uint64_t>(channels) > maxBytes)
            Fail(PictureError::Kind::TooLarge, file,
                 "the frames are too large together (" + std::to_string(frames) + " x " + std::to_string(width) +
                     " x " + std::to_string(height) + ")");
    };
    bool animated = false;
    if (!StartsLikeBmp(file)) {
        EnsureVips();
        animated = FindLoader(file) == PictureKind::Gif;
    }
    if (!animated) {
        const PictureInfo info = ReadPictureInfo(file, options.maxPixels);
        const PictureSize size = DecodedSize(info, options);
        checkBytes(1, static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height), info.channels);
        take(DecodePicture(file, options));
        return {};
    }
    FrameTiming timing;
    int pages = 0;
    int pageHeight = 0;
    VImage all;
    try {
        // The page count and size from the file's header, before the frames
        // are asked for: they must fit one picture below the other.
        const VImage head = VImage::new_from_file(file.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        CheckPixels(file, head.width(), head.height(), options.maxPixels);
        pages = head.get_typeof("n-pages") != 0 ? std::max(head.get_int("n-pages"), 1) : 1;
        checkBytes(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(head.width()),
                   static_cast<std::uint64_t>(head.height()), head.bands() == 2 || head.bands() >= 4 ? 4 : 3);
        if (static_cast<std::int64_t>(pages) * head.height() > VIPS_MAX_COORD)
            Fail(PictureError::Kind::TooLarge, file, "the picture has too many frames (" + std::to_string(pages) + ")");
        // All pages one below the other, read from top to bottom: each page
        // is decoded when it is asked for, and only the page being made is
        // held.
        all = VImage::new_from_file(file.c_str(),
                                    VImage::option()->set("n", -1)->set("access", VIPS_ACCESS_SEQUENTIAL));
        pageHeight = vips_image_get_page_height(all.get_image());
        if (pageHeight <= 0 || all.height() % pageHeight != 0 || all.height() / pageHeight != pages ||
            all.width() != head.width() || pageHeight != head.height())
            Fail(PictureError::Kind::Unreadable, file, "the frames are not of one size");
        if (all.get_typeof("delay") != 0) {
            timing.delays = all.get_array_int("delay");
            if (!timing.delays.empty()) timing.delays.resize(static_cast<std::size_t>(pages), timing.delays.back());
        }
        if (all.get_typeof("loop") != 0) timing.loop = all.get_int("loop");
    } catch (const vips::VError& e) {
        Fail(PictureError::Kind::Unreadable, file, TakeVipsError(e));
    }
    for (int page = 0; page < pages; ++page) {
        PixelImage frame;
        try {
            frame = ToPixels(ToRgb8(all.extract_area(0, page * pageHeight, all.width(), pageHeight)));
        } catch (const vips::VError& e) {
            Fail(PictureError::Kind::Unreadable, file, TakeVipsError(e));
        }
        take(std::move(frame));
    }
    return timing;
}

}  // namespace

FrameTiming ReadFrames(const std::filesystem::path& file, const std::function<void(PixelImage frame)>& take,
                       const DecodeOptions& options) {
    return ReadFramesWithin(file, take, options, std::numeric_limits<std::uint64_t>::max());
}

PictureFrames DecodeFrames(const std::filesystem::path& file, std::uint64_t maxBytes, const DecodeOptions& options) {
    PictureFrames out;
    FrameTiming timing = ReadFramesWithin(
        file, [&out](PixelImage frame) { out.frames.push_back(std::move(frame)); }, options, maxBytes);
    out.delays = std::move(timing.delays);
    out.loop = timing.loop;
    return out;
}

PixelImage ResizeBicubicPart(const PixelImage& image, int width, int height, int left, int top, int partWidth,
                             int partHeight) {
    CheckImage(image, "ResizeBicubic");
    if (width <= 0 || height <= 0 || partWidth <= 0 || partHeight <= 0 || left < 0 || top < 0 ||
        left + static_cast<std::int64_t>(partWidth) > width || top + static_cast<std::int64_t>(partHeight) > height)
        throw std::invalid_argument("ResizeBicubic: the size or the part is out of range");
    EnsureVips();
    try {
        VImage out = FromPixels(image);
        if (width != image.width || height != image.height) {
            out = out.resize(static_cast<double>(width) / image.width,
                             VImage::option()
                                 ->set("vscale", static_cast<double>(height) / image.height)
                                 ->set("kernel", VIPS_KERNEL_CUBIC));
            // The scale may round a side one pixel off: copy the edge or cut.
            if (out.width() != width || out.height() != height)
                out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
        if (left != 0 || top != 0 || partWidth != width || partHeight != height)
            out = out.extract_area(left, top, partWidth, partHeight);
        return ToPixels(out);
    } catch (const vips::VError& e) {
        throw PictureError(PictureError::Kind::Unreadable, "resize: " + TakeVipsError(e));
    }
}

PixelImage ResizeBicubic(const PixelImage& image, int width, int height) {
    return ResizeBicubicPart(image, width, height, 0, 0, width, height);
}

PixelImage ShrinkBicubic(const PixelImage& image, int width, int height) {
    CheckImage(image, "ShrinkBicubic");
    if (width <= 0 || height <= 0) throw std::invalid_argument("ShrinkBicubic: the size is out of range");
    const int xFactor = image.width / (2 * width);
    const int yFactor = image.height / (2 * height);
    if (xFactor < 2 && yFactor < 2) return ResizeBicubic(image, width, height);
    EnsureVips();
    try {
        VImage out = FromPixels(image).shrink(std::max(xFactor, 1), std::max(yFactor, 1));
        out = out.resize(static_cast<double>(width) / out.width(),
                         VImage::option()
                             ->set("vscale", static_cast<double>(height) / out.height())
                             ->set("kernel", VIPS_KERNEL_CUBIC));
        if (out.width() != width || out.height() != height)
            out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        return ToPixels(out);
    } catch (const vips::VError& e) {
        throw PictureError(PictureError::Kind::Unreadable, "resize: " + TakeVipsError(e));
    }
}

PixelImage WithAlpha(const PixelImage& image, std::uint8_t alpha) {
    if (image.channels == 4) return image;
    CheckImage(image, "WithAlpha");
    PixelImage out(image.width, image.height, 4);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&out.pixels[4 * i], &image.pixels[3 * i], 3);
        out.pixels[4 * i + 3] = alpha;
    }
    return out;
}

PixelImage WithoutAlpha(const PixelImage& image) {
    if (image.channels == 3) return image;
    CheckImage(image, "WithoutAlpha");
    PixelImage out(image.width, image.height, 3);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) std::memcpy(&out.pixels[3 * i], &image.pixels[4 * i], 3);
    return out;
}

PixelImage FlattenOnto(const PixelImage& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (image.channels == 3) return image;
    CheckImage(image, "FlattenOnto");
    PixelImage out(image.width, image.height, 3);
    const std::uint8_t background[3] = {red, green, blue};
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned a = image.pixels[4 * i + 3];
        for (int c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = Round255(image.pixels[4 * i + c] * a + background[c] * (255 - a));
    }
    return out;
}

void AlphaBlend(PixelImage& dst, int left, int top, const PixelImage& src, std::uint8_t constantAlpha) {
    CheckImage(dst, "AlphaBlend");
    CheckImage(src, "AlphaBlend");
    if (src.channels != 4) throw std::invalid_argument("AlphaBlend: the source needs alpha");
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = static_cast<int>(std::min<std::int64_t>(dst.width, std::int64_t{left} + src.width));
    const int y1 = static_cast<int>(std::min<std::int64_t>(dst.height, std::int64_t{top} + src.height));
    const unsigned k = constantAlpha;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* s = src.Pixel(x - left, y - top);
            std::uint8_t* d = dst.Pixel(x, y);
            const unsigned a = Round255(s[3] * k);  // the source's alpha under the constant alpha
            for (int c = 0; c < 3; ++c) {
                const unsigned value = Round255(s[c] * k) + Round255(d[c] * (255 - a));
                d[c] = static_cast<std::uint8_t>(std::min(value, 255u));
            }
            if (dst.channels == 4) d[3] = static_cast<std::uint8_t>(std::min(a + Round255(d[3] * (255 - a)), 255u));
        }
    }
}

bool DrawMaskedColour(PixelImage& dst, int left, int top, const TextMask& mask, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue) {
    CheckImage(dst, "DrawMaskedColour");
    if (left < 0 || top < 0 || mask.width <= 0 || mask.height <= 0) return false;
    if (dst.width < std::int64_t{left} + mask.width || dst.height < std::int64_t{top} + mask.height) return false;
    const double colour[3] = {static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)};
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const std::uint8_t a = mask.At(x, y);
            if (a == 0) continue;
            const double f = a * 0.004;
            std::uint8_t* d = dst.Pixel(left + x, top + y);
            for (int c = 0; c < 3; ++c) {
                // nearbyint rounds halves to even in the default rounding mode.
                const double v = std::nearbyint(d[c] + (colour[c] - d[c]) * f);
                d[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return true;
}

std::optional<SaveFormat> SaveFormatFor(const std::filesystem::path& file) {
    const std::string ext = AsciiLower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return SaveFormat::Jpeg;
    if (ext == ".png") return SaveFormat::Png;
    if (ext == ".bmp") return SaveFormat::Bmp;
    if (ext == ".gif") return SaveFormat::Gif;
    if (ext == ".tif" || ext == ".tiff") return SaveFormat::Tiff;
    return std::nullopt;
}

std::string EncodePicture(const PixelImage& image, SaveFormat format, int jpegQuality) {
    CheckImage(image, "EncodePicture");
    if (format == SaveFormat::Bmp) return EncodeBmp(image);
    EnsureVips();
    try {
        const VImage in = ToSave(image, format);
        vips::VOption* options = SaveOptions(format, jpegQuality);
        switch (format) {
            case SaveFormat::Jpeg: return TakeBlob(in.jpegsave_buffer(options));
            case SaveFormat::Png: return TakeBlob(in.pngsave_buffer(options));
            case SaveFormat::Gif: return TakeBlob(in.gifsave_buffer(options));
            case SaveFormat::Tiff: return TakeBlob(in.tiffsave_buffer(options));
            case SaveFormat::Bmp: break;
        }
    } catch (const vips::VError& e) {
        throw PictureError(PictureError::Kind::WriteFailed, "encoding failed: " + TakeVipsError(e));
    }
    return EncodeBmp(image);
}

void SavePicture(const PixelImage& image, const std::filesystem::path& file, int jpegQuality) {
    const auto format = SaveFormatFor(file);
    if (!format) Fail(PictureError::Kind::UnknownFormat, file, "the extension names no picture format");
    StreamPicture(image, *format, jpegQuality, file);
}

void SaveJpeg(const PixelImage& image, const std::filesystem::path& file, int quality) {
    StreamPicture(image, SaveFormat::Jpeg, quality, file);
}

void SaveFrames(const PictureFrames& frames, const std::filesystem::path& file, int jpegQuality) {
    const auto format = SaveFormatFor(file);
    if (!format) Fail(PictureError::Kind::UnknownFormat, file, "the extension names no picture format");
    if (*format == SaveFormat::Gif) {
        const VImage image = FramesPicture(frames, "SaveFrames");
        StreamToFile(file, [&](const vips::VTarget& target) { image.gifsave_target(target); });
        return;
    }
    if (frames.frames.empty()) throw std::invalid_argument("SaveFrames: no frame");
    StreamPicture(frames.frames.front(), *format, jpegQuality, file);
}

}  // namespace platform
