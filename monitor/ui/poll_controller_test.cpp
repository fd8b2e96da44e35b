/*
 * Tests the poll controller against a local HTTP server: one poll of a kind at a time, and a stop
 * that delivers nothing and leaves the controller usable. QSignalSpy counts the done signals, and
 * qWaitFor runs the event loop that posted results need in order to arrive.
 */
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
    // Refused however fast the server answers: the flag clears only in a posted call, and no
    // events are processed between the two starts.
    EXPECT_FALSE(polls.StartClock(access));  // still in flight
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 30000));
    // The first argument of the first signal, taken out of its QVariant.
    const auto poll = done.at(0).at(0).value<ClockPoll>();
    EXPECT_TRUE(poll.bias.has_value());
    EXPECT_FALSE(polls.ClockInFlight());
    EXPECT_TRUE(polls.StartClock(access));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, 30000));
    // One request for each accepted start; the refused one sent nothing.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(PollController, StoppingAHungPollDeliversNothing) {
    HttpTestServer hung([](const HttpRequest&) { return HttpReply{"", 20000}; });
    PollController polls;
    QSignalSpy done(&polls, &PollController::VisitsDone);
    ASSERT_TRUE(polls.StartVisits({hung.Url(""), "demo", ""}, 1000, 5));
    // Waiting for the request to reach the server makes sure the stop hits a poll that is already
    // waiting for its reply, not one that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hung.Requests().size() == 1; }, 30000));
    polls.StopAll();
    // Gives a result posted by mistake the chance to arrive; without it the zero count would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(polls.VisitsInFlight());
}

// The window closes while polls of several kinds hang on a silent store: the
// close stops and waits for them all, nothing is delivered, and polls start
// again afterwards.
TEST(PollController, StopAllEndsEveryHungPollAndPollsStartAgain) {
    HttpTestServer hung([](const HttpRequest&) { return HttpReply{"", 20000}; });
    PollController polls;
    QSignalSpy clock(&polls, &PollController::ClockDone);
    QSignalSpy carts(&polls, &PollController::CartsDone);
    QSignalSpy orders(&polls, &PollController::OrdersDone);
    const SiteAccess silent{hung.Url(""), "demo", ""};
    ASSERT_TRUE(polls.StartClock(silent));
    ASSERT_TRUE(polls.StartCarts(silent, 1000));
    ASSERT_TRUE(polls.StartOrders(silent, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hung.Requests().empty(); }, 30000));  // the store serves one at a time
    polls.StopAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.count() + carts.count() + orders.count(), 0);
    EXPECT_FALSE(polls.ClockInFlight());

    HttpTestServer store([](const HttpRequest&) {
        return testsupport::MakeReply(200, "<r><row><time>1700000000</time></row></r>");
    });
    // Accepted only because StopAll cleared the clock flag, as the stopped poll never did.
    ASSERT_TRUE(polls.StartClock({store.Url(""), "demo", ""}));
    // The spy stood at 0 after the stop, so the 1 comes from this new poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.count() == 1; }, 30000));
}

}  // namespace
}  // namespace monitor
