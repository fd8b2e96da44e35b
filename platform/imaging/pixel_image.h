// Decoded pictures in memory, and the error the picture layer raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Pictures with more pixels than this are refused like unreadable ones: a small
// file can declare a huge picture, and decoding it would take all memory.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// 8-bit pixels, rows from top to bottom, channels interleaved: 3 channels are
// red, green, blue; 4 add alpha (straight alpha unless the caller premultiplied).
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    PixelImage() = default;
    // A picture of that size with every byte 0.
    PixelImage(int w, int h, int c)
        : width(w), height(h), channels(c),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c)) {}

    bool Empty() const { return width <= 0 || height <= 0; }
    bool HasAlpha() const { return channels == 4; }
    std::size_t Stride() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels); }
    std::uint8_t* Pixel(int x, int y) {
        return pixels.data() + static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) * channels;
    }
    const std::uint8_t* Pixel(int x, int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) * channels;
    }
};

// A picture could not be read or written. Kind says what the caller may tell the
// user; the message names the file and the reason.
class PictureError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable,     // not a picture, a format we do not read, damaged data
        TooLarge,       // more pixels than the cap
        UnknownFormat,  // a target name whose extension names no format we write
        WriteFailed,    // encoding or putting the file on disk failed
    };
    // code: the system's error number (errno) of a file that could not be
    // put on disk; 0 when the picture library failed or nothing was written.
    PictureError(Kind kind, const std::string& message, int code = 0)
        : std::runtime_error(message), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    int code() const { return code_; }

private:
    Kind kind_;
    int code_;
};

}  // namespace platform
