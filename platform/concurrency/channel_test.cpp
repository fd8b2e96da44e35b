#include "platform/concurrency/channel.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/waits.h"

namespace {

// What goes in comes out, in order, whatever the bound; closing ends the
// consumer once the channel is drained.
TEST(Channel, DeliversInOrderAndEndsWhenClosedAndDrained) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        SCOPED_TRACE(capacity);
        platform::Channel<int> channel(capacity);
        std::vector<int> got;
        std::jthread consumer([&] {
            while (const std::optional<int> v = channel.Pop()) got.push_back(*v);
        });
        for (int i = 0; i < 500; ++i) ASSERT_TRUE(channel.Push(i));
        channel.Close();
        consumer.join();
        ASSERT_EQ(got.size(), 500u);
        for (int i = 0; i < 500; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
        EXPECT_FALSE(channel.Push(1));  // closed
    }
}

// A producer that gets ahead waits at the bound: a stop finds it still
// waiting (the item not in), and taking one item makes room.
TEST(Channel, AProducerWaitsAtTheBound) {
    platform::Channel<std::string> channel(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.Push("x"));
    std::stop_source stop;
    bool pushed = true;
    std::jthread producer([&] { pushed = channel.Push("fourth", stop.get_token()); });
    stop.request_stop();
    producer.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(channel.Size(), 3u);

    std::jthread again([&] { pushed = channel.Push("fourth"); });
    ASSERT_TRUE(channel.Pop().has_value());
    again.join();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(channel.Size(), 3u);
}

// Items weigh their cost: the bound counts bytes, say; an item heavier than
// the whole bound still goes when nothing else waits.
TEST(Channel, TheBoundCountsTheItemsCost) {
    platform::Channel<std::string> channel(10);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(channel.Push(std::string(25, 'a'), {}, 25));           // alone: goes
    EXPECT_FALSE(channel.Push("b", stopped.get_token(), 1));           // no room left
    EXPECT_EQ(channel.Pop(), std::string(25, 'a'));
    EXPECT_TRUE(channel.Push(std::string(6, 'c'), stopped.get_token(), 6));  // room: a stop does not matter
    EXPECT_TRUE(channel.Push(std::string(4, 'd'), stopped.get_token(), 4));
    EXPECT_FALSE(channel.Push("e", stopped.get_token(), 1));
}

TEST(Channel, AStopEndsAPopOnAnEmptyChannel) {
    platform::Channel<int> channel(4);
    std::stop_source stop;
    std::optional<int> got = 7;
    std::jthread consumer([&] { got = channel.Pop(stop.get_token()); });
    stop.request_stop();
    consumer.join();
    EXPECT_FALSE(got.has_value());
}

// A producer waits until the consumer has dealt with everything it pushed;
// cleared items count as dealt with and come back to the caller.
TEST(Channel, WaitDoneLastsUntilEveryItemIsDoneOrCleared) {
    platform::Channel<int> channel(100);
    platform::Counter handled;
    std::jthread consumer([&] {
        while (const std::optional<int> v = channel.Pop()) {
            handled.Add(static_cast<std::uint64_t>(*v));
            channel.Done();
        }
    });
    for (int i = 1; i <= 10; ++i) channel.Push(i);
    ASSERT_TRUE(channel.WaitDone());
    EXPECT_EQ(handled.Value(), 55u);

    platform::Channel<int> idle(100);
    for (int i = 0; i < 5; ++i) idle.Push(i);
    EXPECT_EQ(idle.Clear(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(idle.WaitDone());
    EXPECT_EQ(idle.Size(), 0u);
    channel.Close();
}

}  // namespace
