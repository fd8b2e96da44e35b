/*
 * Checks the literal's bytes for the escapes and for text turned into Windows-1251, all through
 * SqlLiteral.
 */
#include "kestrel/core/sql_literal.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(SqlLiteral, EscapesEveryByteThatCouldEndOrSplitTheLiteral) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The input with a zero byte is given its length, as a plain C string would end at that byte;
    // single quotes stay as they are inside double ones.
    const Case cases[] = {
        {"", "\"\""},
        {"plain 12.50", "\"plain 12.50\""},
        {"a\\b", "\"a\\\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"x;\r\ny", "\"x;\\r\\ny\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"z\x1Az", "\"z\\Zz\""},
        {"'single'", "\"'single'\""},
        {"\\\"", "\"\\\\\\\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(SqlLiteral(c.input), c.expected) << c.input;
}

TEST(SqlLiteral, WritesWindows1251AndMarksWhatTheCodePageLacks) {
    EXPECT_EQ(SqlLiteral("Ж\\ё"), "\"\xC6\\\\\xB8\"");
    EXPECT_EQ(SqlLiteral("a\u2603b"), "\"a?b\"");
    // 0x2603 is 9731 in decimal.
    EXPECT_EQ(SqlLiteral("a\u2603b", platform::Unmappable::NumericReference), "\"a&#9731;b\"");
    // The euro sign is in the code page.
    EXPECT_EQ(SqlLiteral("\u20AC"), "\"\x88\"");
}

}  // namespace
}  // namespace kestrel
