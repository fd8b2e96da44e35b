/*
 * Checks the text forms, the parser, the day count, the calendar arithmetic and the clocks,
 * largely through tables of values and expected results. Conversions that have an inverse are run
 * both ways where the form loses nothing. The parser is tried against the system clock and against
 * a fixed one, because two-digit years depend on the current year.
 */
#include "platform/text/date_time.h"

#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks no ranges, so the tests can also build impossible values such as 29.02.2100 or hour 24
// for IsValid to refuse.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    DateTime v = MakeDate(y, mo, d);
    v.hour = h;
    v.minute = mi;
    v.second = s;
    v.millisecond = ms;
    return v;
}

TEST(DateTime, TextForms) {
    struct Case {
        DateTime value;
        const char* date;
        const char* time;
        const char* both;
    };
    // The third row is one millisecond past midnight: the time is written although it reads
    // 0:00:00. The last row shows the year padded to four digits.
    const Case cases[] = {
        {At(2024, 3, 5, 7, 5, 9), "05.03.2024", "7:05:09", "05.03.2024 7:05:09"},
        {At(2026, 12, 17), "17.12.2026", "0:00:00", "17.12.2026"},  // midnight: no time
        {At(2026, 12, 17, 0, 0, 0, 1), "17.12.2026", "0:00:00", "17.12.2026 0:00:00"},
        {At(1899, 12, 30, 1), "30.12.1899", "1:00:00", "30.12.1899 1:00:00"},
        {At(1, 1, 1, 23, 59, 59), "01.01.0001", "23:59:59", "01.01.0001 23:59:59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDate(c.value), c.date);
        EXPECT_EQ(FormatTime(c.value), c.time);
        EXPECT_EQ(FormatDateTime(c.value), c.both);
    }
}

TEST(DateTime, LenientReading) {
    struct Case {
        const char* text;
        std::optional<DateTime> expected;
    };
    // The failing rows cover impossible dates, fields out of range, wrong widths and wrong order.
    // "12" has no colon, so it is read as a date and fails for want of three numbers.
    const Case cases[] = {
        {"05.03.2024 7:05:09", At(2024, 3, 5, 7, 5, 9)},
        {"5.3.2024 07:05:09", At(2024, 3, 5, 7, 5, 9)},
        {"  17.12.2026  ", At(2026, 12, 17)},
        {"30.12.1899 1:00:00", At(1899, 12, 30, 1)},
        {"1:00:00", At(1899, 12, 30, 1)},
        {"10:30", At(1899, 12, 30, 10, 30)},
        {"17.12.2026\t23:59", At(2026, 12, 17, 23, 59)},
        {"29.02.2024", At(2024, 2, 29)},
        {"29.02.2023", std::nullopt},
        {"31.04.2024", std::nullopt},
        {"00.01.2024", std::nullopt},
        {"1.13.2024", std::nullopt},
        {"24:00:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1:00:00 17.12.2026", std::nullopt},
        {"17.12.2026 1:00:00 x", std::nullopt},
        {"17-12-2026", std::nullopt},
        {"17.12.", std::nullopt},
        {"123.12.2026", std::nullopt},
        {"17.12.2026 1:0a", std::nullopt},
        {"-1:00", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = ParseDateTime(c.text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        // A mismatch in presence is already reported above; the values can be compared only when
        // both exist.
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << '"' << c.text << '"';
        }
    }
    // Two-digit years land within fifty years of now.
    const int year = SystemClock::Instance().Now().year;
    // Pads to two digits, so 0 is read as "01.01.00".
    auto twoDigit = [](int y) { return ParseDateTime("01.01." + std::string(y < 10 ? "0" : "") + std::to_string(y)); };
    for (int yy : {0, 49, 50, 99}) {
        auto got = twoDigit(yy);
        ASSERT_TRUE(got) << yy;
        EXPECT_EQ(got->year % 100, yy);
        // The window is half open: fifty years back is included, fifty years ahead is not.
        EXPECT_GE(got->year, year - 50);
        EXPECT_LT(got->year, year + 50);
    }
    // The same against a given clock: 2026 takes 1976 to 2075.
    const FixedClock clock(MakeDate(2026, 6, 1));
    // The first entry spells out std::pair, which gives the braced entries after it their type.
    // The last one has a four-digit year, which stays as written although 1975 lies outside the
    // window.
    for (const auto& [text, expected] : {std::pair{"01.01.75", 2075}, {"01.01.76", 1976}, {"1.1.26 1:00", 2026},
                                         {"01.01.00", 2000}, {"01.01.1975", 1975}}) {
        auto got = ParseDateTime(text, clock);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->year, expected) << text;
    }
}

TEST(DateTime, WrittenFormsReadBack) {
    // These values have no milliseconds, because the text form drops them and they could not come
    // back.
    for (const DateTime& v : {At(2024, 3, 5, 7, 5, 9), At(2026, 12, 17), At(1899, 12, 30, 1), At(9999, 12, 31, 23, 59, 59)})
        EXPECT_EQ(ParseDateTime(FormatDateTime(v)), v) << FormatDateTime(v);
}

TEST(DateTime, DayCount) {
    struct Case {
        DateTime value;
        double days;
    };
    // The fractions are quarters and halves, which a double holds exactly, so the way back can be
    // compared field by field.
    const Case cases[] = {
        {At(1899, 12, 30), 0.0},
        {At(1899, 12, 30, 6), 0.25},
        {At(1899, 12, 31, 12), 1.5},
        {At(1899, 12, 29, 6), -1.25},  // before day 0 the fraction still adds time
        {At(1900, 1, 1), 2.0},
        {At(2000, 1, 1), 36526.0},
        {At(2024, 3, 5, 18), 45356.75},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ToDayCount(c.value), c.days) << FormatDateTime(c.value);
        EXPECT_EQ(FromDayCount(c.days), c.value) << c.days;
    }
    // Milliseconds survive; a value a hair below midnight rounds to the next day.
    const DateTime withMs = At(2026, 12, 17, 23, 59, 59, 999);
    // The fraction is not exact here; rounding to the nearest millisecond brings 999 back.
    EXPECT_EQ(FromDayCount(ToDayCount(withMs)), withMs);
    // The missing 1e-12 of a day is far less than a millisecond, so the time rounds to 24:00 and
    // is carried into day 1.
    EXPECT_EQ(FromDayCount(1.0 - 1e-12), At(1899, 12, 31));
    // The scheduler compares day counts: later means larger.
    EXPECT_LT(ToDayCount(At(2026, 12, 17, 9)), ToDayCount(At(2026, 12, 17, 9, 0, 1)));
    EXPECT_EQ(FromDayCount(std::numeric_limits<double>::quiet_NaN()), DateTime{});
}

TEST(DateTime, CalendarHelpers) {
    EXPECT_EQ(DayOfWeek(At(2026, 12, 13)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(At(2026, 12, 17)), 5);  // a Thursday
    EXPECT_EQ(DayOfWeek(At(1899, 12, 30)), 7);  // a Saturday
    // 31 seconds after 23:59:30.005 crosses into the leap day, and the 5 milliseconds stay.
    EXPECT_EQ(AddSeconds(At(2024, 2, 28, 23, 59, 30, 5), 31), At(2024, 2, 29, 0, 0, 1, 5));
    EXPECT_EQ(AddSeconds(At(2024, 1, 1), -1), At(2023, 12, 31, 23, 59, 59));
    EXPECT_EQ(ToUnixSeconds(At(1970, 1, 1)), 0);
    EXPECT_EQ(ToUnixSeconds(At(2001, 9, 9, 1, 46, 40)), 1000000000);
    // One second before the epoch must fall on day -1; truncating the division would leave it on
    // day 0 with a negative time.
    EXPECT_EQ(FromUnixSeconds(-1), At(1969, 12, 31, 23, 59, 59));
    EXPECT_EQ(At(2026, 12, 17, 10, 30).DatePart(), At(2026, 12, 17));
    EXPECT_EQ(At(2026, 12, 17, 10, 30).TimePart(), At(1899, 12, 30, 10, 30));
    EXPECT_TRUE(IsValid(At(2024, 2, 29, 23, 59, 59, 999)));
    // 2100 is divisible by 100 but not by 400, so its February has 28 days.
    EXPECT_FALSE(IsValid(At(2100, 2, 29)));
    EXPECT_FALSE(IsValid(At(2024, 1, 1, 24)));
}

TEST(DateTime, FixedClock) {
    FixedClock clock(At(2026, 12, 17, 10), 3 * 3600);  // three hours east of UTC
    EXPECT_EQ(clock.Now(), At(2026, 12, 17, 10));
    EXPECT_EQ(clock.UnixNow(), ToUnixSeconds(At(2026, 12, 17, 7)));
    // 10:00 plus 14 hours is exactly midnight, so the date must move on as well.
    clock.Advance(14 * 3600);
    EXPECT_EQ(clock.Now(), At(2026, 12, 18));
    clock.Set(At(2027, 1, 1, 0, 0, 1));
    // 0:00:01 local less three hours falls in the previous year in UTC.
    EXPECT_EQ(clock.UnixNow(), ToUnixSeconds(At(2026, 12, 31, 21, 0, 1)));

    // Readers on other threads see whole values while the test moves it.
    std::thread reader([&] {
        for (int i = 0; i < 1000; ++i) EXPECT_TRUE(IsValid(clock.Now()));
    });
    for (int i = 0; i < 1000; ++i) clock.Advance(1);
    // The reader holds clock by reference, so it has to end before clock goes out of scope.
    reader.join();

    const Clock& system = SystemClock::Instance();
    EXPECT_TRUE(IsValid(system.Now()));
    EXPECT_GT(system.UnixNow(), ToUnixSeconds(At(2020, 1, 1)));
}

}  // namespace
}  // namespace platform
