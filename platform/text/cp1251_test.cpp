/*
 * Checks the two converters against each other and against hand-written bytes, then what each
 * policy writes for characters the code page lacks and for broken UTF-8.
 */
#include "platform/text/cp1251.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(ToCp1251(FromCp1251(all)), all);
}

TEST(Cp1251, CyrillicAndSigns) {
    EXPECT_EQ(ToCp1251("Стул №5 «ёж» — €"),
              "\xD1\xF2\xF3\xEB \xB9" "5 \xAB\xB8\xE6\xBB \x97 \x88");
    EXPECT_EQ(FromCp1251("\xC0\xFF\xA8"), "АяЁ");
}

TEST(Cp1251, UnmappableCharacters) {
    EXPECT_EQ(ToCp1251("a✓b"), "a?b");
    EXPECT_EQ(ToCp1251("a✓b", Unmappable::NumericReference), "a&#10003;b");
    EXPECT_EQ(ToCp1251("😀", Unmappable::NumericReference), "&#128512;");
    // Malformed UTF-8 never becomes a reference to a character nobody wrote.
    EXPECT_EQ(ToCp1251("x\xC3", Unmappable::NumericReference), "x?");
    // Malformed input advances one byte at a time, so the two bytes of this cut-off character give
    // two question marks, not one.
    EXPECT_EQ(ToCp1251("\xE2\x82", Unmappable::Question), "??");
    EXPECT_EQ(ToCp1251(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace platform
