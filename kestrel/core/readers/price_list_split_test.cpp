#include "kestrel/core/readers/price_list_split.h"

#include "platform/text/cp1251.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrel {
namespace {

using Fields = std::vector<std::string>;

TEST(CommaText, SplitRule) {
    struct Case {
        std::string line;
        Fields fields;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"a,b,c", {"a", "b", "c"}},
        {"a b,c", {"a", "b", "c"}},  // blanks separate fields
        {"a\tb", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},  // a comma at the very end adds an empty field
        {"a, ", {"a"}},     // ... but not when blanks follow it
        {"  a  ,  b  ", {"a", "b"}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"unterminated, rest", {"unterminated, rest"}},
        {"\"ab\"cd,e", {"ab", "cd", "e"}},
        {"\"\",x", {"", "x"}},
        {std::string("a,b\0c,d", 7), {"a", "b"}},  // NUL ends the text
    };
    for (const auto& c : cases) {
        Fields got;
        SplitCommaText(c.line, got);
        EXPECT_EQ(got, c.fields) << c.line;
        EXPECT_EQ(CountCommaTextFields(c.line), c.fields.size()) << c.line;
    }
}

TEST(CommaText, PriceLines) {
    struct Case {
        const char* line;
        bool semicolon;
        Fields fields;
    } cases[] = {
        {"a;Стул со спинкой;12,50", true, {"a", "Стул со спинкой", "12.50"}},
        {"a,\"Стол, большой\",10", false, {"a", "Стол, большой", "10"}},
        // The same quoted comma in a ";" line has become a point.
        {"a;\"Стол, большой\";10", true, {"a", "Стол. большой", "10"}},
        {"a;two  blanks;1", true, {"a", "two  blanks", "1"}},
        {"a;x_#y;1", true, {"a", "x y", "1"}},
        {"a;;", true, {"a", "", ""}},
        {"a;b\tc", true, {"a", "b", "c"}},  // a tab still splits
        {"a,b;c", false, {"a", "b;c"}},
    };
    for (const auto& c : cases) {
        Fields got;
        SplitPriceLine(ConvertDelimitedLine(c.line, c.semicolon), got);
        EXPECT_EQ(got, c.fields) << c.line;
    }
}

// The split as first written, kept as the reference: every blank is protected
// as "_#", the protected line is split with blanks separating, and every "_#"
// of a field turns back into a blank.
Fields ReferenceSplitPriceLine(std::string_view line) {
    std::string text;
    for (char ch : line) {
        if (ch == ' ') text += "_#";
        else text += ch;
    }
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    const auto space = [](char ch) { return static_cast<unsigned char>(ch) >= 1 && static_cast<unsigned char>(ch) <= 32; };
    Fields fields;
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n && space(text[p])) ++p;
    while (p < n) {
        std::string field;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        field += '"';
                        p += 2;
                        continue;
                    }
                    break;
                }
                field += text[p++];
            }
            if (p < n) ++p;
        } else {
            while (p < n && !space(text[p]) && text[p] != ',') field += text[p++];
        }
        fields.push_back(field);
        while (p < n && space(text[p])) ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 == n) fields.emplace_back();
            do {
                ++p;
            } while (p < n && space(text[p]));
        }
    }
    for (std::string& f : fields) {
        std::string out;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f.compare(i, 2, "_#") == 0) {
                out += ' ';
                ++i;
            } else {
                out += f[i];
            }
        }
        f = out;
    }
    return fields;
}

// Random lines of the characters that matter to the rule, against the
// reference; one vector is reused for all of them, as the reader does.
TEST(CommaText, PriceLineSplitMatchesTheProtectingSplit) {
    static const std::string_view kPieces[] = {" ", "  ", "_", "#", "_#", ",", ";", "\"", "\"\"", "\t", "\r",
                                               "\n", std::string_view("\0", 1), "a", "Щ", "1,5", "\x01", "\x7f"};
    std::mt19937 random(20240611);
    Fields got;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const int pieces = static_cast<int>(random() % 24);
        for (int k = 0; k < pieces; ++k) line += kPieces[random() % std::size(kPieces)];
        SplitPriceLine(line, got);
        ASSERT_EQ(got, ReferenceSplitPriceLine(line)) << testing::PrintToString(line);
        for (const bool semicolon : {true, false}) {
            const std::size_t count = CountDelimitedFields(line, semicolon);
            ASSERT_EQ(count, CountCommaTextFields(ConvertDelimitedLine(line, semicolon))) << testing::PrintToString(line);
            ASSERT_LE(count, DelimitedFieldsAtMost(line, semicolon)) << testing::PrintToString(line);
            ASSERT_LE(count, line.size() + 1) << testing::PrintToString(line);
        }
    }
}

// Splitting the file's bytes and decoding only the fields gives what the
// split of the decoded, converted line gives: Windows-1251 and UTF-8 files,
// both delimiters; so do the raw fields' values in the file's bytes.
TEST(CommaText, FileLineSplitMatchesTheSplitOfTheDecodedLine) {
    static const std::string_view kPieces[] = {" ", "_", "#", "_#", ",", ";", "\"", "\"\"", "\t", "a", "\xC0",
                                               "\xFF", "\x98", "\xB9", std::string_view("\0", 1), "\xD0\xAF"};
    std::mt19937 random(77);
    Fields got;
    Fields want;
    std::vector<RawField> raw;
    std::string room;
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 24);
        for (int k = 0; k < pieces; ++k) bytes += kPieces[random() % std::size(kPieces)];
        for (const bool utf8 : {false, true}) {
            for (const bool semicolon : {true, false}) {
                const DelimitedTextDecoder decoder(
                    utf8 ? [](std::string_view b) { return std::string(b); } : platform::FromCp1251, semicolon);
                SplitDelimitedLine(bytes, decoder, got);
                SplitPriceLine(ConvertDelimitedLine(utf8 ? bytes : platform::FromCp1251(bytes), semicolon), want);
                ASSERT_EQ(got, want) << testing::PrintToString(bytes) << (utf8 ? " utf8" : "") << (semicolon ? " ;" : "");
                // The columns a run counts are the fields the split makes.
                ASSERT_EQ(CountPriceLineFields(bytes, semicolon), got.size()) << testing::PrintToString(bytes);
                ASSERT_LE(got.size(), PriceLineFieldsAtMost(bytes, semicolon)) << testing::PrintToString(bytes);
                const FieldBounds bounds = FieldsAtMost(bytes, semicolon);
                ASSERT_EQ(bounds.delimited, DelimitedFieldsAtMost(bytes, semicolon)) << testing::PrintToString(bytes);
                ASSERT_EQ(bounds.priceLine, PriceLineFieldsAtMost(bytes, semicolon)) << testing::PrintToString(bytes);
                // The raw fields' values, still in the file's bytes.
                SplitRawFields(bytes, semicolon, raw);
                ASSERT_EQ(raw.size(), want.size()) << testing::PrintToString(bytes);
                for (std::size_t f = 0; f < raw.size(); ++f) {
                    const std::string_view value = RawFieldValue(raw[f], semicolon, room);
                    ASSERT_EQ(utf8 ? std::string(value) : platform::FromCp1251(value), want[f])
                        << testing::PrintToString(bytes) << " field " << f;
                }
            }
        }
    }
}

// Whether a field's marks hold for its bytes: a clear mark says it holds no
// byte of its kind.
bool MarksHold(const RawField& field) {
    for (const char ch : field.bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const auto has = [&](unsigned char mark) { return (field.marks & mark) != 0; };
        if ((b == '_' || b == ',' || b == ';' || b == '"') && !has(kMarkValue)) return false;
        if ((b == '"' || b == '\\' || b < 0x20) && !has(kMarkEscape)) return false;
        if ((b == '&' || b == '<' || b == '>' || b == '\'' || b == '"') && !has(kMarkHtml)) return false;
        if ((b == ' ' || b == ',') && !has(kMarkPrice)) return false;
        if (b >= 0x80 && !has(kMarkHigh)) return false;
    }
    return true;
}

// Lines of every length, most of them without quotes (split a block at a
// time): the raw fields are the rule's fields, and their marks hold; the
// bounds of their field counts found together are the ones found apart.
TEST(CommaText, RawFieldsOfLongLinesAndTheirMarks) {
    static const std::string_view kPieces[] = {"a", "Товар", "12,50", ";", ";", ",", " ", "_", "_#", "&", "<", ">",
                                               "'", "\\", "\xA0", "\xC0", "1234567", "\"", "\t"};
    std::mt19937 random(19);
    std::vector<RawField> raw;
    std::string room;
    Fields want;
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 120);
        // Most lines hold no quote and no tab.
        const std::size_t kinds = random() % 4 == 0 ? std::size(kPieces) : std::size(kPieces) - 2;
        for (int k = 0; k < pieces; ++k) bytes += kPieces[random() % kinds];
        // Now and then a line longer than the bounds' counters hold at once.
        if (i % 500 == 0) {
            for (int k = 0; k < 700; ++k) bytes += kPieces[random() % std::size(kPieces)];
        }
        for (const bool semicolon : {true, false}) {
            const FieldBounds bounds = FieldsAtMost(bytes, semicolon);
            ASSERT_EQ(bounds.delimited, DelimitedFieldsAtMost(bytes, semicolon)) << testing::PrintToString(bytes);
            ASSERT_EQ(bounds.priceLine, PriceLineFieldsAtMost(bytes, semicolon)) << testing::PrintToString(bytes);
            SplitPriceLine(ConvertDelimitedLine(bytes, semicolon), want);
            SplitRawFields(bytes, semicolon, raw);
            ASSERT_EQ(raw.size(), want.size()) << testing::PrintToString(bytes);
            for (std::size_t f = 0; f < raw.size(); ++f) {
                ASSERT_EQ(RawFieldValue(raw[f], semicolon, room), want[f]) << testing::PrintToString(bytes) << " " << f;
                ASSERT_TRUE(MarksHold(raw[f])) << testing::PrintToString(bytes) << " field " << f;
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
