/*
 * Checks text measuring and mask rendering against real installed fonts, then the blending of a
 * mask into a picture with hand-made masks. The font tests depend on the Liberation faces being
 * present, while the blending tests need no font, so their expected bytes can be worked out by
 * hand.
 */
#include "platform/imaging/text_mask.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging/imaging.h"

namespace {

using platform::TextFont;

TEST(TextMaskTest, ArialResolvesToItsMetricTwin) {
    // fonts-liberation is installed: "Arial" must not fall back to some other face.
    EXPECT_NE(platform::FontFileFor(TextFont{}).find("LiberationSans-Regular"), std::string::npos);
    // Asks for both styles at once, so weight and slant must both reach the font match.
    TextFont bi;
    bi.bold = bi.italic = true;
    EXPECT_NE(platform::FontFileFor(bi).find("LiberationSans-BoldItalic"), std::string::npos);
}

TEST(TextMaskTest, SizeIsThePointSizeAt96Dpi) {
    // 20 pt at 96 dpi is a 27-pixel em; Arial's cell is 1.117 em high (30.2).
    const platform::TextExtent e = platform::MeasureText("Hello", TextFont{});
    EXPECT_EQ(e.height, 30);
    TextFont big;
    big.pointSize = 40;
    // 40 points round to a 53-pixel em, not twice 27, so the height comes to about 59 rather than
    // 60; hence the tolerance.
    const platform::TextExtent twice = platform::MeasureText("Hello", big);
    EXPECT_NEAR(twice.width, 2 * e.width, 5);  // each advance is rounded to a pixel
    EXPECT_NEAR(twice.height, 2 * e.height, 2);
    TextFont bold;
    bold.bold = true;
    EXPECT_GT(platform::MeasureText("Hello", bold).width, e.width);
}

TEST(TextMaskTest, MaskIsTheCellPlusAFrameWithTheLevelOnTheGlyphs) {
    const platform::TextExtent e = platform::MeasureText("Ж1", TextFont{});
    const platform::TextMask m = platform::RenderTextMask("Ж1", TextFont{}, 90);
    ASSERT_EQ(m.width, e.width + 4);
    ASSERT_EQ(m.height, e.height + 4);
    // Holds only if some pixel is fully covered, as partial coverage gives less than 90.
    EXPECT_EQ(*std::max_element(m.values.begin(), m.values.end()), 90);
    for (int x = 0; x < m.width; ++x) EXPECT_EQ(m.At(x, 0), 0);  // the frame stays black
    const platform::TextMask empty = platform::RenderTextMask("", TextFont{}, 90);
    // No glyphs means no advance, leaving just the two frame pixels on each side.
    EXPECT_EQ(empty.width, 4);
}

TEST(MaskedColourTest, BlendsWithTheDesktopFactorAndTiesToEven) {
    platform::TextMask m;
    m.width = 4;
    m.height = 1;
    // a × 0.004: 125 gives one half, 250 gives all, 255 a little more.
    m.values = {125, 125, 250, 255};
    platform::PixelImage p(4, 1, 3);
    const std::uint8_t start[4] = {1, 2, 10, 10};
    // Gives each column its own grey start value, so one row covers four separate cases.
    for (int x = 0; x < 4; ++x) std::fill(p.Pixel(x, 0), p.Pixel(x, 0) + 3, start[x]);
    ASSERT_TRUE(platform::DrawMaskedColour(p, 0, 0, m, 0, 0, 200));
    EXPECT_EQ(p.Pixel(0, 0)[0], 0);    // 1 - 0.5 = 0.5: to even 0
    EXPECT_EQ(p.Pixel(1, 0)[0], 1);    // 2 - 1 = 1
    EXPECT_EQ(p.Pixel(0, 0)[2], 100);  // 1 + 199 × 0.5 = 100.5: to even 100
    EXPECT_EQ(p.Pixel(2, 0)[2], 200);
    EXPECT_EQ(p.Pixel(3, 0)[2], 204);  // 10 + 190 × 1.02 = 203.8
    EXPECT_EQ(p.Pixel(3, 0)[0], 0);    // 10 - 10.2 kept at 0
}

TEST(MaskedColourTest, DrawsNothingWhenTheMaskDoesNotFit) {
    platform::TextMask m;
    m.width = 3;
    m.height = 2;
    m.values.assign(6, 250);
    platform::PixelImage p(4, 4, 3);
    // Three columns from x = 2 would need column 4 of a picture whose last is 3.
    EXPECT_FALSE(platform::DrawMaskedColour(p, 2, 0, m, 255, 255, 255));
    EXPECT_FALSE(platform::DrawMaskedColour(p, -1, 0, m, 255, 255, 255));
    // A refused mask must leave the picture untouched, with no clipped part drawn.
    EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint8_t v) { return v == 0; }));
    // The exact fit, 1 + 3 = 4 and 2 + 2 = 4, is accepted, and the bottom right pixel proves the
    // mask reaches the corner.
    EXPECT_TRUE(platform::DrawMaskedColour(p, 1, 2, m, 255, 255, 255));
    EXPECT_EQ(p.Pixel(3, 3)[1], 255);
}

}  // namespace
