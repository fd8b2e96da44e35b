#include "kestrel/core/price_list_split.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrel
