#include "monitor/ui/query_runner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <string>

#include "platform/concurrency/waits.h"

namespace monitor {
namespace {

// An abandoned query (its window closed) stops and its result is dropped; the
// next query starts while it still ends and hands its own result over.
TEST(QueryRunner, ANewQueryStartsWhileAnAbandonedOneEnds) {
    QWidget waiting;
    waiting.show();
    QueryRunner runner;
    QSignalSpy ended(&runner, &QueryRunner::Ended);
    platform::Event started;
    platform::Event release;  // the abandoned query ends only when let go
    std::atomic<bool> stopSeen{false};
    std::string first;
    ASSERT_TRUE(runner.Start(
        &waiting,
        [&](std::stop_token stop) {
            started.Set();
            stopSeen = !platform::Event().Wait(stop);
            release.Wait();
            return std::string("первый");
        },
        [&](std::string result) { first = std::move(result); }));
    EXPECT_FALSE(runner.Start(nullptr, [](std::stop_token) { return 0; }, [](int) {}));  // one at a time
    started.Wait();
    EXPECT_EQ(waiting.cursor().shape(), Qt::WaitCursor);
    waiting.hide();  // the waiting window closes
    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_NE(waiting.cursor().shape(), Qt::WaitCursor);

    std::string second;
    ASSERT_TRUE(runner.Start(
        nullptr, [](std::stop_token) { return std::string("второй"); },
        [&](std::string result) { second = std::move(result); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 30000));
    EXPECT_EQ(second, "второй");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopSeen.load(); }, 30000));  // the exchange was asked to stop
    release.Set();
    QTest::qWait(0);
    EXPECT_TRUE(first.empty());
}

}  // namespace
}  // namespace monitor
