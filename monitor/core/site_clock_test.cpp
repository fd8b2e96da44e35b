#include "monitor/core/site_clock.h"

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"

namespace monitor {
namespace {

std::vector<ReplyRow> Rows(const std::string& xml) { return ParseRows(xml); }

TEST(SiteClock, BiasFromTheClockReply) {
    const std::int64_t local = 1700007200;
    EXPECT_EQ(BiasFromRows(Rows("<r><row><time>1700000000</time></row></r>"), local), 7200);
    EXPECT_EQ(BiasFromRows(Rows("<r><row><time>1700009000</time></row></r>"), local), -1800);
    // Nine characters or fewer: not measured.
    EXPECT_EQ(BiasFromRows(Rows("<r><row><time>170000000</time></row></r>"), local), std::nullopt);
    // Longer but not a number: the measurement ends without a value.
    EXPECT_EQ(BiasFromRows(Rows("<r><row><time>17000000xx</time></row><row><t>1700000000</t></row></r>"), local),
              std::nullopt);
    // No rows (an empty products table): never measured.
    EXPECT_EQ(BiasFromRows(Rows("<r></r>"), local), std::nullopt);
    // A measured bias of -100 is a bias like any other.
    EXPECT_EQ(BiasFromRows(Rows("<r><row><time>1700007300</time></row></r>"), local), -100);
}

TEST(SiteClock, SiteNowUsesTheBias) {
    SiteClock clock;
    EXPECT_FALSE(clock.Measured());
    clock.Set(7200);
    EXPECT_TRUE(clock.Measured());
    EXPECT_EQ(clock.SiteNow(1700007200), 1700000000);
    // The visitors query then asks for timestamps after local time - 7260.
    EXPECT_NE(VisitorsQuery(clock.SiteNow(1700007200)).find("timestamp>1699999940<"), std::string::npos);
}

TEST(SiteClock, PollReadsTheLocalClockAfterTheReply) {
    testsupport::HttpTestServer server([](const testsupport::HttpRequest&) {
        return testsupport::MakeReply(200, "<?xml version=\"1.0\"?>\r\n<r><row><time>1000000000</time></row></r>\r\n");
    });
    const ClockPoll poll = PollSiteClock({server.Url(""), "demo", ""}, [] { return std::int64_t{1000000042}; });
    EXPECT_EQ(poll.exchange.kind, Exchange::Kind::Reply);
    EXPECT_EQ(poll.bias, 42);
}

}  // namespace
}  // namespace monitor
