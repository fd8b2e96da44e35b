#include "platform/concurrency/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/waits.h"

namespace {

using Pool = platform::OrderedPool<long>;

// Takes 1, 2, ... up to `count` (0: without end).
Pool::Take Numbers(long count, std::shared_ptr<std::atomic<long>> taken = std::make_shared<std::atomic<long>>()) {
    return [count, taken](long& item) {
        if (count > 0 && *taken == count) return false;
        item = ++*taken;
        return true;
    };
}

// Squares an item, the later items of a batch faster than the earlier, so
// that batches finish out of order.
Pool::MakeWork Squares() {
    return [] {
        return [](long& item) {
            if (item % 5 == 0) std::this_thread::yield();
            item = item * item;
        };
    };
}

// Items come out in the order taken, whatever the workers, the batch and
// the number of batches in flight.
TEST(OrderedPool, HandsOnTheItemsInTheOrderTaken) {
    struct Case {
        int workers;
        std::size_t batch;
        int batches;
    };
    for (const Case c : {Case{1, 1, 0}, Case{3, 7, 0}, Case{4, 1, 2}, Case{2, 512, 3}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, batch " + std::to_string(c.batch));
        Pool pool({c.workers, c.batch, c.batches}, Numbers(3000), Squares());
        for (long i = 1; i <= 3000; ++i) {
            long* item = pool.Next();
            ASSERT_NE(item, nullptr) << i;
            ASSERT_EQ(*item, i * i);
        }
        EXPECT_EQ(pool.Next(), nullptr);
        EXPECT_EQ(pool.Next(), nullptr);
    }
    Pool empty({2, 4, 0}, [](long&) { return false; });
    EXPECT_EQ(empty.Next(), nullptr);
}

// The first failure, in taking or in working, comes at its place: every
// item before it first (those of its own batch too), then the failure, on
// every later call as well.
TEST(OrderedPool, TheFirstFailureComesAtItsPlace) {
    struct Case {
        bool inWork;
        long failAt;
    };
    for (const Case c : {Case{false, 1}, Case{false, 6}, Case{false, 7}, Case{false, 300}, Case{true, 1},
                         Case{true, 13}, Case{true, 14}, Case{true, 299}}) {
        SCOPED_TRACE(std::string(c.inWork ? "work" : "take") + " fails at " + std::to_string(c.failAt));
        auto taken = std::make_shared<std::atomic<long>>();
        Pool::Take take = [&, taken](long& item) {
            item = ++*taken;
            if (!c.inWork && item == c.failAt) throw std::runtime_error("take " + std::to_string(item));
            return true;
        };
        Pool::MakeWork work = [&] {
            return [&](long& item) {
                // A later item fails as well: its batch may be done first.
                if (c.inWork && (item == c.failAt || item == c.failAt + 20))
                    throw std::runtime_error("work " + std::to_string(item));
            };
        };
        Pool pool({3, 7, 0}, take, work);
        for (long i = 1; i < c.failAt; ++i) {
            long* item = pool.Next();
            ASSERT_NE(item, nullptr);
            ASSERT_EQ(*item, i);
        }
        for (int again = 0; again < 2; ++again) {
            try {
                pool.Next();
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), std::string(c.inWork ? "work " : "take ") + std::to_string(c.failAt));
            }
        }
    }
}

// While the consumer holds back, taking stops at the bound: the batches in
// flight and no more.
TEST(OrderedPool, TakingWaitsAtTheBound) {
    auto taken = std::make_shared<std::atomic<long>>();
    platform::Counter reached;
    constexpr long kBound = 3 * 4;  // batches of 4, 3 in flight
    std::atomic<long> beyond{0};
    {
        Pool pool({1, 4, 3}, [&, taken](long& item) {
            item = ++*taken;
            if (item > kBound) ++beyond;
            reached.Add();
            return true;
        });
        ASSERT_NE(pool.Next(), nullptr);  // the first batch held by the consumer
        ASSERT_TRUE(reached.WaitFor(kBound));
    }  // destroyed while its thread waits for room
    EXPECT_EQ(taken->load(), kBound);
    EXPECT_EQ(beyond.load(), 0);

    // The consumer moving on makes room again.
    Pool more({1, 4, 3}, Numbers(40));
    for (long i = 1; i <= 40; ++i) ASSERT_EQ(*more.Next(), i);
    EXPECT_EQ(more.Next(), nullptr);
}

// A stop ends the consumer's wait at once, even while taking is held up
// elsewhere; and a pool given up midway does not hold its owner up.
TEST(OrderedPool, AStopEndsEveryWait) {
    std::stop_source stop;
    platform::Event blocked;
    Pool pool({2, 4, 0}, [&](long& item) {
        blocked.Set();
        platform::Event never;
        never.Wait(stop.get_token());  // a source that hangs until the stop
        item = 0;
        return true;
    }, {}, stop.get_token());
    std::jthread stopper([&] {
        blocked.Wait();
        stop.request_stop();
    });
    EXPECT_THROW(pool.Next(), platform::Stopped);
    EXPECT_THROW(pool.Next(), platform::Stopped);

    auto taken = std::make_shared<std::atomic<long>>();
    {
        Pool endless({3, 16, 0}, Numbers(0, taken), Squares());
        for (long i = 1; i <= 100; ++i) ASSERT_EQ(*endless.Next(), i * i);
    }  // given up with its threads taking and working
    EXPECT_GE(taken->load(), 100);
}

}  // namespace
