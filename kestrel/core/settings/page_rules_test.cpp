/*
 * Checks the rules behind the settings pages as plain functions: which controls are enabled,
 * whether a picture template is acceptable, which placement button a text selects, how colours
 * convert to and from text, and how columns share a width. The tests share no state. Where a test
 * loops over a table, the row's input is added to the failure message, so a failing case can be
 * told from its neighbours.
 */
#include "kestrel/core/settings/page_rules.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(DeliveryRules, LocalAndFtpControlsAreNeverBothEnabled) {
    EXPECT_EQ(DeliveryRules(true), (DeliveryState{true, false}));
    EXPECT_EQ(DeliveryRules(false), (DeliveryState{false, true}));
}

TEST(PictureRules, EveryCombinationOfTheThreeTicks) {
    struct Row { bool convert, watermark, logo; PicturePageState want; };
    // The eight rows are all combinations of three ticks. Without convert the page is wholly off,
    // whatever the other two say. With convert but no watermark the logo tick changes nothing.
    // Only with both on does logo choose between the logo controls and the text controls.
    const PicturePageState off{};
    //                                  sizes wmFrame place kind  buttons logo   text
    const Row table[] = {
        {false, false, false, off},
        {false, true,  false, off},
        {false, true,  true,  off},
        {false, false, true,  off},
        {true,  false, false, {true, true, true, false, false, false, false}},
        {true,  false, true,  {true, true, true, false, false, false, false}},
        {true,  true,  false, {true, true, true, true,  true,  false, true}},
        {true,  true,  true,  {true, true, true, true,  true,  true,  false}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(testing::Message() << r.convert << r.watermark << r.logo);
        EXPECT_EQ(PictureRules(r.convert, r.watermark, r.logo), r.want);
    }
}

TEST(TemplateHasArticul, AnyCaseIsAcceptedBlankIsNot) {
    EXPECT_TRUE(TemplateHasArticul("articul*.*"));
    EXPECT_TRUE(TemplateHasArticul("img_ARTICUL?.jpg"));
    EXPECT_TRUE(TemplateHasArticul("ArTiCuL"));
    EXPECT_FALSE(TemplateHasArticul(""));
    EXPECT_FALSE(TemplateHasArticul("   "));
    EXPECT_FALSE(TemplateHasArticul("artikul*.*"));
    const std::string message = BadTemplateMessage();
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // The line breaks are two bare carriage returns; together with the check above, this rules out
    // both "\n" and "\r\n".
    EXPECT_EQ(std::count(message.begin(), message.end(), '\r'), 2);
}

TEST(PlacementButton, OnlyOneToFive) {
    EXPECT_EQ(PlacementButton("1"), 1);
    EXPECT_EQ(PlacementButton("5"), 5);
    EXPECT_EQ(PlacementButton(" 3 "), 3);
    EXPECT_EQ(PlacementButton("7"), std::nullopt);
    EXPECT_EQ(PlacementButton("0"), std::nullopt);
    EXPECT_EQ(PlacementButton(""), std::nullopt);
    EXPECT_EQ(PlacementButton("x"), std::nullopt);
    // The whole text must be the number, so "2a" is refused although it begins with a valid digit,
    // while blanks around the digit are accepted.
    EXPECT_EQ(PlacementButton("2a"), std::nullopt);
}

TEST(FontColour, NamesAndValuesBothWays) {
    struct Case { const char* text; std::uint32_t rgb; const char* written; };
    const Case cases[] = {
        {"clBlack", 0x000000, "clBlack"},
        {"clred", 0xFF0000, "clRed"},
        {"clSkyBlue", 0xA6CAF0, "clSkyBlue"},
        {"$000000FF", 0xFF0000, "clRed"},        // stored as 0x00BBGGRR
        {"$00123456", 0x563412, "$00123456"},
        {"255", 0xFF0000, "clRed"},
    };
    // Each row goes text to value, value to text and back. "$000000FF" has FF in its lowest byte,
    // which is red, so it reads as 0xFF0000 and comes back under the name clRed; 0x563412 has no
    // name and returns as "$00123456".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ColourFromText(c.text), c.rgb);
        EXPECT_EQ(ColourToText(c.rgb), c.written);
        EXPECT_EQ(ColourFromText(ColourToText(c.rgb)), c.rgb);
    }
    // Failure has to be nullopt and not 0, because 0 is the valid colour clBlack. "$FF000000"
    // fails on its top byte, which is zero in the accepted "$00123456".
    for (const char* bad : {"", "clNoSuch", "$", "$GG", "$FF000000", "-1"})
        EXPECT_EQ(ColourFromText(bad), std::nullopt) << bad;
}

TEST(FitColumnWidths, SharesTheSpareWidthOnlyWhenThereIsSome) {
    EXPECT_EQ(FitColumnWidths({0, 0}, 275), (std::vector<int>{134, 134}));
    // The texts take 140 of 200, leaving 60; each column gains 27, so 6 stay unused. In the case
    // above, 275 spare gives 134 each and leaves 7.
    EXPECT_EQ(FitColumnWidths({100, 40}, 200), (std::vector<int>{127, 67}));
    // Narrower than the text: the text widths stay, nothing is spread.
    EXPECT_EQ(FitColumnWidths({150, 80}, 200), (std::vector<int>{150, 80}));
    // The texts fill the width exactly, 150 + 50 = 200, so the spare is zero and nothing is added.
    EXPECT_EQ(FitColumnWidths({150, 50}, 200), (std::vector<int>{150, 50}));
    EXPECT_TRUE(FitColumnWidths({}, 100).empty());
}

}  // namespace
}  // namespace kestrel
