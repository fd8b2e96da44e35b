#include "monitor/core/visits_chart.h"

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"

namespace monitor {
namespace {

TEST(VisitsChart, CountFromTheReply) {
    EXPECT_EQ(VisitCountFromRows(ParseRows("<r><row><num>17</num></row></r>")), 17);
    EXPECT_EQ(VisitCountFromRows(ParseRows("<r><row><num>x</num></row></r>")), 0);
    EXPECT_EQ(VisitCountFromRows(ParseRows("<r><row/><row><num>3</num></row></r>")), 3);
    EXPECT_EQ(VisitCountFromRows({}), 0);
}

TEST(VisitsChart, AxisLaysSlidesAndStartsEachDayAnew) {
    using platform::MakeDate;
    using platform::MakeTime;
    const std::int64_t w = 3600;
    VisitsAxis axis;
    // 23:58 of the first day: laid from now over the hour, past midnight.
    const std::int64_t t0 = 1000000;
    platform::DateTime late = MakeDate(2024, 5, 1);
    late.hour = 23, late.minute = 58;
    axis.AddPoint(t0, late, w);
    EXPECT_EQ(axis.Range().min, t0);
    EXPECT_EQ(axis.Range().max, t0 + w);
    // Later the same day, inside the window: unchanged.
    platform::DateTime later = late;
    later.minute = 59;
    axis.AddPoint(t0 + 60, later, w);
    EXPECT_EQ(axis.Range().min, t0);
    // The first point after midnight lays the axis from its own time.
    platform::DateTime next = MakeDate(2024, 5, 2);
    next.minute = 3;
    axis.AddPoint(t0 + 300, next, w);
    EXPECT_EQ(axis.Range().min, t0 + 300);
    EXPECT_EQ(axis.Range().max, t0 + 300 + w);
    // Past the end the same day: the window slides so that now is its end.
    platform::DateTime after = next;
    after.hour = 2;
    axis.AddPoint(t0 + 300 + w + 500, after, w);
    EXPECT_EQ(axis.Range().max, t0 + 300 + w + 500);
    EXPECT_EQ(axis.Range().min, t0 + 300 + 500);
}

TEST(VisitsChart, FailedPollCountsZero) {
    testsupport::HttpTestServer server(
        [](const testsupport::HttpRequest&) { return testsupport::MakeReply(200, "Login error!"); });
    const VisitsPoll poll = PollVisits({server.Url(""), "demo", ""}, 1000, 5);
    EXPECT_EQ(poll.exchange.kind, Exchange::Kind::ErrorReply);
    EXPECT_EQ(poll.count, 0);
    EXPECT_NE(server.Requests().at(0).body.find("<![CDATA[timestamp>700 and timestamp<1000]]>"), std::string::npos);
}

}  // namespace
}  // namespace monitor
