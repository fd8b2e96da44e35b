#include "platform/concurrency/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Event, WakesEveryWaiterOnceSet) {
    platform::Event event;
    platform::Counter woken;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait()) woken.Add();
        });
    EXPECT_FALSE(event.WaitFor(1ms));
    event.Set();
    EXPECT_TRUE(woken.WaitFor(4));
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitFor(0ms));
}

// A stop ends each wait at once, however long it was meant to last; what
// was waited for has not come.
TEST(Waits, AStopEndsEveryWaitAtOnce) {
    platform::Event never;
    platform::Counter count;
    std::stop_source stop;
    bool eventWait = true, eventWaitFor = true, counterWait = true, slept = true;
    {
        std::jthread a([&] { eventWait = never.Wait(stop.get_token()); });
        std::jthread b([&] { eventWaitFor = never.WaitFor(24h, stop.get_token()); });
        std::jthread c([&] { counterWait = count.WaitFor(1, stop.get_token()); });
        std::jthread d([&] { slept = platform::SleepFor(stop.get_token(), 24h); });
        stop.request_stop();
    }
    EXPECT_FALSE(eventWait);
    EXPECT_FALSE(eventWaitFor);
    EXPECT_FALSE(counterWait);
    EXPECT_FALSE(slept);
    // A stop that came before the wait ends it as well.
    EXPECT_FALSE(platform::SleepFor(stop.get_token(), 24h));
    EXPECT_TRUE(platform::SleepFor(std::stop_token(), 1ms));
}

TEST(Counter, AWaitEndsWhenTheCountIsReached) {
    platform::Counter count;
    std::jthread adder([&] {
        for (int i = 0; i < 1000; ++i) count.Add();
    });
    EXPECT_TRUE(count.WaitFor(1000));
    EXPECT_GE(count.Value(), 1000u);
    EXPECT_TRUE(count.WaitFor(5));  // already passed
}

}  // namespace
