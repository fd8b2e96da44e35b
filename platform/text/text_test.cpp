/*
 * Checks the trimming and case functions against fixed strings, ASCII, Cyrillic and raw UTF-8
 * bytes; the cases share no state.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, TrimStripsControlCharactersAndBlanksOnly) {
    EXPECT_EQ(Trim(" \t\r\n abc \x01"), "abc");
    EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space stays
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
}

TEST(Text, CaseFolding) {
    EXPECT_EQ(Utf8Lower("ПрИвЕт Ёж ABC"), "привет ёж abc");
    EXPECT_EQ(Utf8Upper("привет ёж abc"), "ПРИВЕТ ЁЖ ABC");
    EXPECT_TRUE(EqualsNoCase("Common_Osnovnoy", "COMMON_OSNOVNOY"));
    // A string and its longer continuation differ, so a match over the shorter length is not
    // enough.
    EXPECT_FALSE(EqualsNoCase("a", "ab"));
}

}  // namespace
}  // namespace platform
