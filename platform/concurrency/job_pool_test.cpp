#include "platform/concurrency/job_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/concurrency/process_workers.h"
#include "platform/concurrency/waits.h"

namespace {

using namespace std::chrono_literals;

// Every job runs once and gets its number, in the order given; the group
// can be waited for job by job and as a whole.
TEST(JobGroup, RunsEveryJobOnceAndNumbersThemInOrder) {
    platform::JobPool pool(3);
    platform::JobGroup group(pool);
    std::mutex mutex;
    std::vector<std::uint64_t> ran;
    std::vector<std::uint64_t> given;
    for (int i = 0; i < 200; ++i)
        given.push_back(group.Submit([&](std::uint64_t n, std::stop_token) {
            std::lock_guard lock(mutex);
            ran.push_back(n);
        }));
    group.WaitFinished(150);
    EXPECT_TRUE(group.Finished(150));
    EXPECT_TRUE(group.Wait());
    EXPECT_EQ(group.Unfinished(), 0u);
    std::sort(ran.begin(), ran.end());
    for (std::uint64_t i = 0; i < 200; ++i) {
        EXPECT_EQ(given[i], i + 1);
        EXPECT_EQ(ran[i], i + 1);
    }
    const platform::JobGroup::Progress p = group.Counts();
    EXPECT_EQ(p.submitted, 200u);
    EXPECT_EQ(p.done, 200u);
    EXPECT_EQ(p.dropped, 0u);
    EXPECT_TRUE(group.WaitFor(1ms));
}

// A group's limit holds however many workers the pool has.
TEST(JobGroup, RunsAtMostItsLimitAtOnce) {
    platform::JobPool pool(4);
    platform::JobGroup group(pool, 2);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    platform::Counter started;
    platform::Event gate;
    for (int i = 0; i < 6; ++i)
        group.Submit([&](std::uint64_t, std::stop_token) {
            const int now = ++running;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            started.Add();
            gate.Wait();
            --running;
        });
    ASSERT_TRUE(started.WaitFor(2));
    gate.Set();
    EXPECT_TRUE(group.Wait());
    EXPECT_EQ(most.load(), 2);
}

// A failing job ends its own group: the failure is kept, the group's jobs not
// begun are dropped and it takes no more; another group goes on.
TEST(JobGroup, AFailureEndsItsOwnGroupOnly) {
    platform::JobPool pool(1);
    platform::JobGroup failing(pool);
    platform::JobGroup other(pool);
    std::atomic<int> otherRan{0};
    std::atomic<int> failingRan{0};
    failing.Hold(true);
    failing.Submit([](std::uint64_t, std::stop_token) { throw std::runtime_error("broken"); });
    for (int i = 0; i < 5; ++i) failing.Submit([&](std::uint64_t, std::stop_token) { ++failingRan; });
    for (int i = 0; i < 5; ++i) other.Submit([&](std::uint64_t, std::stop_token) { ++otherRan; });
    failing.Hold(false);
    EXPECT_TRUE(failing.Wait());
    EXPECT_TRUE(other.Wait());
    EXPECT_EQ(otherRan.load(), 5);
    EXPECT_EQ(failingRan.load(), 0);
    EXPECT_THROW(failing.ThrowIfFailed(), std::runtime_error);
    EXPECT_THROW(failing.Submit([](std::uint64_t, std::stop_token) {}), std::runtime_error);
    EXPECT_EQ(failing.Counts().dropped, 5u);
    EXPECT_TRUE(failing.Finished(6));
    EXPECT_FALSE(other.Failure());
}

// Abandoning drops the jobs not begun, asks the running one to stop and waits
// for it; later jobs are dropped as they come. A stop through the group's
// token does the same.
TEST(JobGroup, AbandonDropsWhatIsNotBegunAndStopsTheRest) {
    platform::JobPool pool(1);
    platform::Event running;
    std::atomic<bool> sawStop{false};
    std::atomic<int> ran{0};
    {
        platform::JobGroup group(pool);
        group.Submit([&](std::uint64_t, std::stop_token stop) {
            running.Set();
            platform::Event never;
            never.Wait(stop);
            sawStop = stop.stop_requested();
        });
        for (int i = 0; i < 10; ++i) group.Submit([&](std::uint64_t, std::stop_token) { ++ran; });
        ASSERT_TRUE(running.Wait());
        group.Abandon();
        EXPECT_TRUE(sawStop.load());
        EXPECT_EQ(ran.load(), 0);
        EXPECT_EQ(group.Counts().dropped, 10u);
        EXPECT_EQ(group.Unfinished(), 0u);
        const std::uint64_t late = group.Submit([&](std::uint64_t, std::stop_token) { ++ran; });
        EXPECT_TRUE(group.Finished(late));
    }
    std::stop_source stop;
    platform::JobGroup stopped(pool, 0, stop.get_token());
    stopped.Hold(true);
    for (int i = 0; i < 3; ++i) stopped.Submit([&](std::uint64_t, std::stop_token) { ++ran; });
    stop.request_stop();
    EXPECT_TRUE(stopped.Wait());
    EXPECT_EQ(stopped.Counts().dropped, 3u);
    EXPECT_EQ(ran.load(), 0);
}

// Groups take turns at the workers: a job given while another group has a
// long queue runs next, not after that queue.
TEST(JobPool, GroupsTakeTurns) {
    platform::JobPool pool(1);
    platform::JobGroup a(pool);
    platform::JobGroup b(pool);
    std::mutex mutex;
    std::vector<std::string> order;
    platform::Event first;
    platform::Event gate;
    auto record = [&](std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
    };
    a.Submit([&](std::uint64_t, std::stop_token) {
        first.Set();
        gate.Wait();
        record("a1");
    });
    for (int i = 2; i <= 4; ++i) a.Submit([&, i](std::uint64_t, std::stop_token) { record("a" + std::to_string(i)); });
    ASSERT_TRUE(first.Wait());
    b.Submit([&](std::uint64_t, std::stop_token) { record("b1"); });
    gate.Set();
    a.Wait();
    b.Wait();
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "a3", "a4"}));
}

TEST(ProcessWorkers, ThePicturePoolHasAWorkerForEachUsableCore) {
    EXPECT_GE(platform::UsableCores(), 1);
    EXPECT_EQ(platform::PicturePool().Workers(), platform::UsableCores());
    EXPECT_EQ(&platform::PicturePool(), &platform::PicturePool());
}

}  // namespace
