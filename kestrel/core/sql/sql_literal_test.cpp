#include "kestrel/core/sql/sql_literal.h"

#include "platform/text/cp1251.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrel {
namespace {

TEST(SqlLiteral, EscapesEveryByteThatCouldEndOrSplitTheLiteral) {
    struct Case {
        std::string input;
        std::string expected;
    };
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
    EXPECT_EQ(SqlLiteral("a\u2603b", platform::Unmappable::NumericReference), "\"a&#9731;b\"");
    // The euro sign is in the code page.
    EXPECT_EQ(SqlLiteral("\u20AC"), "\"\x88\"");
}

// The one-pass literal is the code-page conversion followed by the escapes;
// random texts of every kind of UTF-8 sequence (malformed ones too), and texts
// that grow the most, against that composition.
TEST(SqlLiteral, MatchesConversionThenEscapes) {
    static const std::string_view kPieces[] = {
        "a", "\"", "\\", "\r", "\n", std::string_view("\0", 1), "\x1A", "Ж", "ё", "\u20AC", "\u07FF", "\u0100",
        "\u2603", "\U0001F600", "\xC3", "\x80", "\xE2\x82", "\xF0\x9F", "\xED\xA0\x80", "\xC0\xAF", "'"};
    std::mt19937 random(5);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        const int pieces = static_cast<int>(random() % 30);
        for (int k = 0; k < pieces; ++k) text += kPieces[random() % std::size(kPieces)];
        if (i == 0) {
            text.clear();
            for (int k = 0; k < 200; ++k) text += "\u07FF";  // seven bytes out for two in
        }
        for (const auto policy : {platform::Unmappable::Question, platform::Unmappable::NumericReference}) {
            std::string expected;
            AppendSqlLiteral(expected, platform::ToCp1251(text, policy));
            std::string got = "head";
            AppendSqlLiteralUtf8(got, text, policy);
            ASSERT_EQ(got, "head" + expected) << testing::PrintToString(text);
        }
    }
}

// Long runs of ASCII and of Cyrillic letters are written a block at a time:
// every character of the code page, and Cyrillic letters it lacks, at every
// place of such a run, against the conversion followed by the escapes.
TEST(SqlLiteral, EveryCharacterInsideRunsOfLettersAndAscii) {
    std::vector<std::string> characters;
    for (int b = 0; b < 256; ++b) characters.push_back(platform::FromCp1251(std::string(1, static_cast<char>(b))));
    for (const char* lacking : {"\u0400", "\u040D", "\u0450", "\u045D", "\u047F", "\u2603"})
        characters.push_back(lacking);
    const std::vector<std::string> runs[] = {
        {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
        {"Ж", "ж", "Ё", "ё", "А", "я", "Я", "р", "п"},
    };
    for (const std::string& c : characters) {
        for (const auto& run : runs) {
            for (std::size_t before = 0; before < run.size(); ++before) {
                std::string text;
                for (std::size_t k = 0; k < before; ++k) text += run[k];
                text += c;
                for (const std::string& letter : run) text += letter;
                for (const auto policy : {platform::Unmappable::Question, platform::Unmappable::NumericReference}) {
                    std::string expected;
                    AppendSqlLiteral(expected, platform::ToCp1251(text, policy));
                    ASSERT_EQ(SqlLiteral(text, policy), expected) << testing::PrintToString(text);
                }
            }
        }
    }
}

// Windows-1251 bytes written as they stand give the literal of their text:
// every byte (0x98, which the code page leaves unassigned, NUL and the
// control characters too) at every place of a run longer than a block.
TEST(SqlLiteral, BytesGiveTheLiteralOfTheirText) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t place = 0; place <= 17; ++place) {
            std::string bytes(17, 'x');
            bytes.insert(place, 1, static_cast<char>(b));
            bytes.insert(0, "\xC6\xE0\xEB");  // Cyrillic letters before it
            std::string got = "head";
            AppendSqlLiteral(got, bytes);
            ASSERT_EQ(got, "head" + SqlLiteral(platform::FromCp1251(bytes))) << b << " at " << place;
        }
    }
}

}  // namespace
}  // namespace kestrel
