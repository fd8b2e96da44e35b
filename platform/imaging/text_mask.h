// A line of text drawn as a grey mask, the way a desktop canvas draws it in
// grey RGB(level, level, level) on black: the font is found by family name
// through fontconfig (so "Arial" finds its metric twin), sized in points at
// 96 dots per inch, glyphs smoothed, no kerning. The mask is the text's width
// + 4 by its height + 4, the text's cell starting at (2, 2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TextFont {
    std::string family = "Arial";
    int pointSize = 20;
    bool bold = false;
    bool italic = false;
};

struct TextMask {
    int width = 0;
    int height = 0;
    // One byte a pixel, rows top to bottom: level on the glyphs, less on their
    // smoothed edges, 0 elsewhere.
    std::vector<std::uint8_t> values;
    std::uint8_t At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// The width (sum of the glyphs' advances) and height (ascent + descent) of the
// text's cell in pixels.
struct TextExtent {
    int width = 0;
    int height = 0;
};
TextExtent MeasureText(std::string_view utf8Text, const TextFont& font);

// Throws std::runtime_error when no font at all can be loaded.
TextMask RenderTextMask(std::string_view utf8Text, const TextFont& font, std::uint8_t level);

// The file fontconfig picks for the font (for messages and tests).
std::string FontFileFor(const TextFont& font);

}  // namespace platform
