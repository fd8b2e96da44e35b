/*
 * Turns UTF-8 text into a grey coverage mask, or just its size or font file name, using fontconfig
 * to pick a face and FreeType to load and render it. Text is decoded to code points, then walked
 * glyph by glyph, once to add up the advances and, for a mask, again to render. Both walks go
 * through the same glyph loader, so the measured width matches where the pen ends. The FreeType
 * library is one shared static, so the public functions hold one mutex for their whole run.
 */
#include "platform/imaging/text_mask.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

// Not recursive: code that already holds it must call the internal helpers, since calling another
// public function would deadlock. That is why RenderTextMask uses Measure and not MeasureText.
std::mutex& FontMutex() {
    static std::mutex m;
    return m;
}

// Pixels of the em at 96 dots per inch, rounded as the desktop's MulDiv does.
int PixelsPerEm(int points) {
    if (points <= 0) return 16;  // the desktop's default font height
    // Adding 36, half of 72, makes the integer division round to nearest: 20 points give 1956 / 72
    // = 27.
    return (points * 96 + 36) / 72;
}

struct FontChoice {
    std::string file;
    int index = 0;
    bool embolden = false;  // bold asked for, the face found is not
    bool oblique = false;   // italic asked for, the face found is upright
};

// Both substitution calls must come before FcFontMatch, which expects a completed pattern. The
// match is the nearest face, not necessarily one with the weight or slant asked for, so what was
// found is compared with the request afterwards.
FontChoice ChooseFont(const TextFont& font) {
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FontChoice choice;
    if (!match) return choice;
    // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        choice.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &choice.index);
    // These defaults stand when the match doesn't state a value: such a face counts as regular and
    // upright.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    choice.embolden = font.bold && weight < FC_WEIGHT_DEMIBOLD;
    choice.oblique = font.italic && slant == FC_SLANT_ROMAN;
    FcPatternDestroy(match);
    return choice;
}

struct FtLibrary {
    FT_Library library = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FtLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// The static is built on the first call and kept until exit. A failed start is remembered as null,
// so later calls throw too.
FT_Library Library() {
    static FtLibrary lib;
    if (!lib.library) throw std::runtime_error("the font library did not start");
    return lib.library;
}

struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct LoadedFont {
    Face face;
    FontChoice choice;
    int ascent = 0;
    int descent = 0;
};

LoadedFont LoadFont(const TextFont& font) {
    LoadedFont f;
    f.choice = ChooseFont(font);
    FT_Face face = nullptr;
    if (f.choice.file.empty() || FT_New_Face(Library(), f.choice.file.c_str(), f.choice.index, &face) != 0)
        throw std::runtime_error("no font found for \"" + font.family + "\"");
    // Ownership passes to the unique_ptr at once, so the face is released on every path from here.
    f.face.reset(face);
    const int ppem = PixelsPerEm(font.pointSize);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    // The cell's height as the desktop measures it: the font's Windows ascent
    // and descent, scaled to the em.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && face->units_per_EM > 0 && (os2->usWinAscent + os2->usWinDescent) > 0) {
        const double scale = static_cast<double>(ppem) / face->units_per_EM;
        f.ascent = static_cast<int>(std::lround(os2->usWinAscent * scale));
        // The descent is what remains of the rounded total, so the two add up to the true cell
        // height. With 10.5 and 4.5, rounding each alone would give 11 + 5 = 16; here it is 11 + 4
        // = 15.
        f.descent = static_cast<int>(std::lround((os2->usWinAscent + os2->usWinDescent) * scale)) - f.ascent;
    } else {
        // These metrics are in 1/64 pixel; adding 63 before the shift rounds up. The descender is
        // negative below the baseline, hence the sign change.
        f.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        f.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    }
    // The transform stays on the face, so each glyph loaded later is slanted: x moves by 0x3800 /
    // 0x10000, about 0.22, of its height above the baseline.
    if (f.choice.oblique) {
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
        FT_Set_Transform(face, &shear, nullptr);
    }
    return f;
}

std::u32string Decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A byte that can't start a sequence, or a sequence cut off by the end of the text, yields
        // U+FFFD and skips one byte, so the loop always advances.
        if (length == 0 || i + length > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For D0 96, D0 & 1F = 10 hex, then 10 << 6 |
        // 16 = 416 hex, the letter Ж.
        char32_t value = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += length;
    }
    return out;
}

// Loads a glyph (rendered when asked); the advance in whole pixels.
int LoadGlyph(const LoadedFont& f, char32_t c, bool render) {
    FT_Face face = f.face.get();
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return 0;
    // Thickening works on the outline, so it must precede rendering. 64 units are one pixel,
    // matched by the extra pixel in the returned advance.
    if (f.choice.embolden && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, 64);
    if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return 0;
    return static_cast<int>((face->glyph->advance.x + 32) >> 6) + (f.choice.embolden ? 1 : 0);
}

TextExtent Measure(const LoadedFont& f, const std::u32string& text) {
    TextExtent e;
    for (char32_t c : text) e.width += LoadGlyph(f, c, false);
    e.height = f.ascent + f.descent;
    return e;
}

}  // namespace

std::string FontFileFor(const TextFont& font) {
    std::lock_guard<std::mutex> lock(FontMutex());
    return ChooseFont(font).file;
}

TextExtent MeasureText(std::string_view utf8Text, const TextFont& font) {
    std::lock_guard<std::mutex> lock(FontMutex());
    const LoadedFont f = LoadFont(font);
    return Measure(f, Decode(utf8Text));
}

// The lock is declared before the font, so the face is released while the mutex is still held.
TextMask RenderTextMask(std::string_view utf8Text, const TextFont& font, std::uint8_t level) {
    std::lock_guard<std::mutex> lock(FontMutex());
    const LoadedFont f = LoadFont(font);
    const std::u32string text = Decode(utf8Text);
    const TextExtent extent = Measure(f, text);
    TextMask mask;
    mask.width = extent.width + 4;
    mask.height = extent.height + 4;
    mask.values.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
    int pen = 2;
    const int baseline = 2 + f.ascent;
    for (char32_t c : text) {
        const int advance = LoadGlyph(f, c, true);
        const FT_GlyphSlot g = f.face->glyph;
        const FT_Bitmap& b = g->bitmap;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned row = 0; row < b.rows; ++row) {
                // bitmap_top counts upwards from the baseline while mask rows count downwards,
                // hence the subtraction. Parts of a glyph that leave the mask are clipped.
                const int y = baseline - g->bitmap_top + static_cast<int>(row);
                if (y < 0 || y >= mask.height) continue;
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = pen + g->bitmap_left + static_cast<int>(col);
                    if (x < 0 || x >= mask.width) continue;
                    const unsigned coverage = b.buffer[static_cast<std::ptrdiff_t>(row) * b.pitch + col];
                    // Scales coverage with rounding: full coverage gives exactly level, and 128 at
                    // level 90 gives 11647 / 255 = 45.
                    const auto value = static_cast<std::uint8_t>((coverage * level + 127) / 255);
                    std::uint8_t& m = mask.values[static_cast<std::size_t>(y) * mask.width + x];
                    // Where neighbouring glyphs overlap the brighter value wins; a sum could
                    // exceed level.
                    m = std::max(m, value);
                }
            }
        }
        pen += advance;
    }
    return mask;
}

}  // namespace platform
