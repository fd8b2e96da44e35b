/*
 * Checks the value conversions on fixed texts, accepted forms next to ones that must be refused.
 */
#include "platform/workbook/xlsx_values.h"

#include "platform/text/date_time.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::workbook_detail;

TEST(XlsxValues, IsoDatesAndTimes) {
    // Midnight of the date is the base, so the cases below test the time of day as a fraction
    // added to it.
    const double day = platform::ToDayCount({2024, 3, 5, 0, 0, 0});
    struct Case {
        const char* text;
        std::optional<double> days;
    } cases[] = {
        {"2024-03-05", day},
        {"2024-03-05T10:30:00", day + 10.5 / 24},
        {"2024-03-05T10:30:00.5", day + (10.5 * 3600 + 0.5) / 86400},
        {"10:30:15", (10 * 3600 + 30 * 60 + 15) / 86400.0},  // a time alone
        {"00:00:00", 0.0},
        {" 06:00 ", 0.25},
        {"", std::nullopt},
        {"2024-13-05", std::nullopt},
        {"25:00:00", std::nullopt},
        {"вчера", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseIsoDate(c.text);
        // Must stop the test on a mismatch, because *c.days is read below after testing only got.
        ASSERT_EQ(got.has_value(), c.days.has_value()) << c.text;
        if (got) {
            // The tolerance of 1e-9 days is less than a tenth of a millisecond.
            EXPECT_NEAR(*got, *c.days, 1e-9) << c.text;
        }
    }
}

TEST(XlsxValues, NumbersEscapesAndTargets) {
    double v = 0;
    EXPECT_TRUE(ParseDouble(" +1.5E3 ", v));
    EXPECT_EQ(v, 1500);
    EXPECT_FALSE(ParseDouble("", v));
    EXPECT_FALSE(ParseDouble("1,5", v));
    // Two escapes stand side by side, and the second has the right shape but no hex digits, so it
    // must stay as written.
    std::string s = "a_x000D_b_x0041__xZZZZ_";
    DecodeEscapes(s);
    EXPECT_EQ(s, "a\rbA_xZZZZ_");
    EXPECT_EQ(ResolveTarget("xl/", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(ResolveTarget("xl/", "/xl/styles.xml"), "xl/styles.xml");
    EXPECT_EQ(ResolveTarget("xl/worksheets/", "../../a/./b.xml"), "a/b.xml");
    EXPECT_EQ(DirOf("xl/workbook.xml"), "xl/");
    EXPECT_EQ(DirOf("workbook.xml"), "");
}

}  // namespace
