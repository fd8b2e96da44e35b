/*
 * Turns option values into control states and stored texts into checked values. The functions keep
 * no state between calls except one constant colour table, built on first use. Both colour
 * conversions search that table before falling back to numbers, and they share one red-blue swap,
 * so a colour written as text reads back as the same value.
 */
#include "kestrel/core/settings/page_rules.h"

#include "platform/text/text.h"

#include <charconv>
#include <cstdio>

namespace kestrel {

DeliveryState DeliveryRules(bool localDelivery) {
    return DeliveryState{localDelivery, !localDelivery};
}

PicturePageState PictureRules(bool convertPictures, bool useWaterMark, bool useLogo) {
    PicturePageState s;
    // With conversion off every flag keeps its false default, whatever the other two ticks say.
    if (!convertPictures) return s;
    s.sizesEnabled = true;
    s.watermarkEnabled = true;
    s.placementEnabled = true;
    s.kindEnabled = useWaterMark;
    s.placementButtonsEnabled = useWaterMark;
    // Logo and text exclude each other: with the watermark on exactly one is enabled, with it off
    // neither.
    s.logoEnabled = useWaterMark && useLogo;
    s.textEnabled = useWaterMark && !useLogo;
    return s;
}

bool TemplateHasArticul(std::string_view pictureTemplate) {
    return platform::AsciiUpper(pictureTemplate).find("ARTICUL") != std::string::npos;
}

std::string BadTemplateMessage() {
    return "Ошибка в шаблоне поиска изображений!\r"
           "Шаблон поиска должен содержать служебное имя \"articul\" и,\r"
           "при необходимости, специальные символы \"*\" и \"?\".";
}

std::optional<int> PlacementButton(std::string_view placement) {
    std::string_view t = platform::TrimView(placement);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The number must fill the whole trimmed text: " 3 " gives 3, while "3a" stops early and gives
    // nothing.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    if (value < 1 || value > 5) return std::nullopt;
    return value;
}

const std::vector<NamedColour>& StandardColours() {
    static const std::vector<NamedColour> colours = {
        {"clBlack", 0x000000, "Black"},     {"clMaroon", 0x800000, "Maroon"},
        {"clGreen", 0x008000, "Green"},     {"clOlive", 0x808000, "Olive"},
        {"clNavy", 0x000080, "Navy"},       {"clPurple", 0x800080, "Purple"},
        {"clTeal", 0x008080, "Teal"},       {"clGray", 0x808080, "Gray"},
        {"clSilver", 0xC0C0C0, "Silver"},   {"clRed", 0xFF0000, "Red"},
        {"clLime", 0x00FF00, "Lime"},       {"clYellow", 0xFFFF00, "Yellow"},
        {"clBlue", 0x0000FF, "Blue"},       {"clFuchsia", 0xFF00FF, "Fuchsia"},
        {"clAqua", 0x00FFFF, "Aqua"},       {"clWhite", 0xFFFFFF, "White"},
        {"clMoneyGreen", 0xC0DCC0, "Money Green"}, {"clSkyBlue", 0xA6CAF0, "Sky Blue"},
        {"clCream", 0xFFFBF0, "Cream"},     {"clMedGray", 0xA0A0A4, "Medium Gray"},
    };
    return colours;
}

namespace {

// Its own inverse, so it serves reading and writing alike: 0x563412 becomes 0x123456 and back.
// Bits above the low 24 are dropped.
std::uint32_t SwapRedBlue(std::uint32_t v) {
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

}  // namespace

std::optional<std::uint32_t> ColourFromText(std::string_view text) {
    std::string_view t = platform::TrimView(text);
    for (const NamedColour& c : StandardColours())
        if (platform::EqualsNoCase(t, c.name)) return c.rgb;
    // from_chars takes no base prefix, so "$" or "0x" is removed here and only selects base 16.
    // "255" and "$FF" both end as 0xFF0000, red.
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        t.remove_prefix(1);
        base = 16;
    } else if (t.size() > 2 && (t.substr(0, 2) == "0x" || t.substr(0, 2) == "0X")) {
        t.remove_prefix(2);
        base = 16;
    }
    if (t.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    // Values above 0xFFFFFF are system colours or palette references; only plain
    // colours have a meaning for a watermark.
    if (value < 0 || value > 0xFFFFFF) return std::nullopt;
    return SwapRedBlue(static_cast<std::uint32_t>(value));
}

std::string ColourToText(std::uint32_t rgb) {
    // Clears the top byte so that the table comparison sees the colour alone.
    rgb &= 0xFFFFFF;
    for (const NamedColour& c : StandardColours())
        if (c.rgb == rgb) return c.name;
    char buf[16];
    // A colour without a name, such as 0x123456, is written as "$00563412".
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(SwapRedBlue(rgb)));
    return buf;
}

std::vector<int> FitColumnWidths(const std::vector<int>& textWidths, int gridWidth) {
    std::vector<int> widths = textWidths;
    if (widths.empty()) return widths;
    // Summed in long long so that large widths cannot overflow int.
    long long sum = 0;
    for (int w : widths) sum += w;
    if (gridWidth > sum) {
        // Widths 50 and 100 in a grid of 200 leave 50, so spare is 25 and the columns become 72
        // and 122. The early return for an empty list keeps this divisor from being zero.
        int spare = static_cast<int>((gridWidth - sum) / static_cast<long long>(widths.size()));
        for (int& w : widths) w = w + spare - 3;
    }
    return widths;
}

}  // namespace kestrel
