#include "platform/concurrency/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/process_workers.h"
#include "platform/concurrency/waits.h"

namespace {

using platform::ByteBudget;

// Waits until `count` reservations wait in the budget (they are in line).
void UntilWaiting(const ByteBudget& budget, std::size_t count) {
    while (budget.Counts().waiting < count) std::this_thread::yield();
}

// A reservation asked for on a thread of its own; `given` is set once it holds.
struct Asker {
    ByteBudget::Reservation held;
    platform::Event given;
    std::stop_source stop;
    std::jthread thread;

    Asker(ByteBudget& budget, std::uint64_t bytes)
        : thread([this, &budget, bytes] {
              held = budget.Reserve(bytes, stop.get_token());
              given.Set();
          }) {}
    // Waits for the answer and gives it back.
    ByteBudget::Reservation Take() {
        given.Wait();
        thread.join();
        return std::move(held);
    }
};

TEST(ByteBudget, AReservationWaitsAtTheBoundUntilEnoughIsGivenBack) {
    ByteBudget budget(100);
    ByteBudget::Reservation a = budget.Reserve(60);
    ByteBudget::Reservation b = budget.Reserve(40);  // exactly at the bound
    ASSERT_TRUE(a && b);
    EXPECT_EQ(budget.Counts().held, 100u);

    Asker c(budget, 30);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(c.given.IsSet());
    b.Release();  // 40 back: 30 fits beside the 60
    ByteBudget::Reservation got = c.Take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got.Bytes(), 30u);
    const ByteBudget::Usage u = budget.Counts();
    EXPECT_EQ(u.held, 90u);
    EXPECT_EQ(u.peak, 100u);
    EXPECT_EQ(u.granted, 3u);
    EXPECT_EQ(u.waiting, 0u);
    a.Release();
    got.Release();
    EXPECT_EQ(budget.Counts().held, 0u);
}

// First come, first served: a small reservation that would fit waits behind a
// large one that does not, so the large one is never passed over for ever.
TEST(ByteBudget, ReservationsAreGivenInTheOrderAsked) {
    ByteBudget budget(100);
    ByteBudget::Reservation a = budget.Reserve(60);
    Asker large(budget, 50);
    UntilWaiting(budget, 1);
    Asker small(budget, 10);
    UntilWaiting(budget, 2);
    EXPECT_EQ(budget.Counts().held, 60u);  // the 10 would fit, but waits its turn
    EXPECT_FALSE(small.given.IsSet());
    a.Release();
    ByteBudget::Reservation l = large.Take();
    ByteBudget::Reservation s = small.Take();
    ASSERT_TRUE(l && s);
    EXPECT_EQ(budget.Counts().held, 60u);
}

// More than the whole budget waits until nothing is held, takes all of it and
// so runs alone; what comes after it waits until it is done.
TEST(ByteBudget, ALargerReservationThanTheBudgetRunsAlone) {
    ByteBudget budget(100);
    ByteBudget::Reservation a = budget.Reserve(10);
    Asker huge(budget, 500);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(huge.given.IsSet());
    a.Release();
    ByteBudget::Reservation h = huge.Take();
    ASSERT_TRUE(h);
    EXPECT_EQ(h.Bytes(), 100u);
    EXPECT_EQ(budget.Counts().held, 100u);

    Asker after(budget, 1);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(after.given.IsSet());
    h.Release();
    EXPECT_TRUE(after.Take());
}

// A stop ends a wait with an empty reservation and takes it out of the line:
// those behind it go on.
TEST(ByteBudget, AStopEndsAWaitAndLeavesTheLine) {
    ByteBudget budget(100);
    ByteBudget::Reservation a = budget.Reserve(60);
    Asker large(budget, 50);
    UntilWaiting(budget, 1);
    Asker small(budget, 10);
    UntilWaiting(budget, 2);
    large.stop.request_stop();
    EXPECT_FALSE(large.Take());
    ByteBudget::Reservation s = small.Take();  // no longer behind the stopped one
    ASSERT_TRUE(s);
    EXPECT_EQ(budget.Counts().held, 70u);
    EXPECT_EQ(budget.Counts().waiting, 0u);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(budget.Reserve(1, stopped.get_token()));  // a stop already asked for
    EXPECT_EQ(budget.Counts().held, 70u);
}

// Many threads asking for sizes small and large, some above the whole budget:
// all of them get through, and what they hold together never passes the bound.
TEST(ByteBudget, ManyWorkersNeverPassTheBoundAndAllGetThrough) {
    constexpr std::uint64_t kLimit = 1000;
    constexpr int kThreads = 16;
    constexpr int kEach = 300;
    ByteBudget budget(kLimit);
    std::atomic<std::uint64_t> holding{0};
    std::atomic<std::uint64_t> most{0};
    std::atomic<int> done{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::uint32_t seed = 7919u * static_cast<std::uint32_t>(t + 1);
                for (int i = 0; i < kEach; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const std::uint64_t bytes = (seed >> 8) % 11 == 0 ? 2 * kLimit : (seed >> 8) % 400 + 1;
                    ByteBudget::Reservation r = budget.Reserve(bytes);
                    const std::uint64_t now = holding += r.Bytes();
                    std::uint64_t seen = most;
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    holding -= r.Bytes();
                    r.Release();
                    ++done;
                }
            });
    }
    EXPECT_EQ(done, kThreads * kEach);
    EXPECT_LE(most.load(), kLimit);
    const ByteBudget::Usage u = budget.Counts();
    EXPECT_EQ(u.granted, static_cast<std::uint64_t>(kThreads * kEach));
    EXPECT_EQ(u.peak, kLimit);  // the large ones took it all
    EXPECT_EQ(u.held, 0u);
}

TEST(ProcessWorkers, ThePictureMemoryBudgetIsOneForTheProcess) {
    EXPECT_EQ(&platform::PictureMemoryBudget(), &platform::PictureMemoryBudget());
    EXPECT_EQ(platform::PictureMemoryBudget().Limit(), platform::kPictureMemoryBytes);
}

}  // namespace
