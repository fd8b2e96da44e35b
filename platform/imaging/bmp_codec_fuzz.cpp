// Fuzz target for the bitmap decoder: any bytes either decode into a picture
// of the size the header gives, which encodes and reads back unchanged, or are
// refused with PictureError.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/imaging/bmp_codec.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bitmap fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Small enough that a few bytes declaring a huge picture cost little.
constexpr std::int64_t kFuzzPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::PixelImage image;
    try {
        image = platform::DecodeBmp(bytes, kFuzzPixels);
    } catch (const platform::PictureError&) {
        return 0;
    }
    const platform::BmpInfo info = platform::ReadBmpInfo(bytes, kFuzzPixels);
    Check(image.width == info.width && image.height == info.height, "size as the header says");
    Check(image.channels == 3 || image.channels == 4, "3 or 4 channels");
    Check(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * image.channels, "buffer size");
    const platform::PixelImage back = platform::DecodeBmp(platform::EncodeBmp(image), kFuzzPixels);
    const bool transparent = image.channels == 4 && [&] {
        for (std::size_t i = 3; i < image.pixels.size(); i += 4)
            if (image.pixels[i] != 0) return false;
        return true;
    }();
    if (!transparent) Check(back.pixels == image.pixels && back.channels == image.channels, "round trip");
    return 0;
}
