// Makes the benchmark's pictures: count JPEGs of width x height at quality 90,
// with gradients and fine texture so that decoding costs what a photo costs.
//   quillon_pictures <folder> <count> [width height]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/imaging/imaging.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s folder count [width height]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int width = argc > 4 ? std::atoi(argv[3]) : 4000;
    const int height = argc > 4 ? std::atoi(argv[4]) : 3000;
    std::uint32_t seed = 12345;
    for (int n = 0; n < count; ++n) {
        platform::PixelImage image(width, height, 3);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = image.Pixel(0, y);
            for (int x = 0; x < width; ++x, p += 3) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 27);  // 0..31
                p[0] = static_cast<std::uint8_t>((x * 255 / width + noise + n * 7) & 0xFF);
                p[1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF);
                p[2] = static_cast<std::uint8_t>(((x + y) / 16 * 40 + noise) & 0xFF);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", n);
        platform::SaveJpeg(image, folder / name, 90);
    }
    return 0;
}
