#include "monitor/ui/poll_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "tests/support/http_test_server.h"

namespace monitor {
namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpTestServer;

TEST(PollController, OnePollOfAKindAtATimeAndTheResultArrivesOnTheWindowThread) {
    HttpTestServer server([](const HttpRequest&) {
        return testsupport::MakeReply(200, "<r><row><time>1700000000</time></row></r>");
    });
    PollController polls;
    QSignalSpy done(&polls, &PollController::ClockDone);
    const SiteAccess access{server.Url(""), "demo", ""};
    EXPECT_TRUE(polls.StartClock(access));
    EXPECT_FALSE(polls.StartClock(access));  // still in flight
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 30000));
    const auto poll = done.at(0).at(0).value<ClockPoll>();
    EXPECT_TRUE(poll.bias.has_value());
    EXPECT_FALSE(polls.ClockInFlight());
    EXPECT_TRUE(polls.StartClock(access));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, 30000));
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(PollController, StoppingAHungPollDeliversNothing) {
    HttpTestServer hung([](const HttpRequest&) { return HttpReply{"", 20000}; });
    PollController polls;
    QSignalSpy done(&polls, &PollController::VisitsDone);
    ASSERT_TRUE(polls.StartVisits({hung.Url(""), "demo", ""}, 1000, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hung.Requests().size() == 1; }, 30000));
    polls.StopAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(polls.VisitsInFlight());
}

}  // namespace
}  // namespace monitor
