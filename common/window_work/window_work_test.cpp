#include "common/window_work/window_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/waits.h"

namespace {

using common::WindowWork;

// The test's own thread plays the window thread: a wake counts, and Pump runs
// the inbox each time it was woken until `done` holds.
class TestWindow {
public:
    TestWindow() : work_(std::make_unique<WindowWork>([this] { wakes_.Add(); })) {}

    WindowWork& Work() { return *work_; }
    void Destroy() { work_.reset(); }

    void Pump(const std::function<bool()>& done) {
        while (!done()) WaitForWake();
    }
    // Waits until the inbox was woken since the last call (something waits in it).
    void WaitForWake() {
        ASSERT_TRUE(wakes_.WaitFor(++seen_));
        work_->RunInbox();
    }
    // Waits for the next wake without taking it: the inbox is run by the
    // next WaitForWake, as a queued call comes when the window's loop runs.
    void WaitForWakeOnly() { ASSERT_TRUE(wakes_.WaitFor(seen_ + 1)); }

private:
    platform::Counter wakes_;
    std::uint64_t seen_ = 0;
    std::unique_ptr<WindowWork> work_;
};

TEST(WindowWork, AJobAsksTheWindowAndHandsItsResultBackByValue) {
    TestWindow window;
    const auto windowThread = std::this_thread::get_id();
    std::vector<std::string> shown;  // the window thread's own
    std::string result;
    bool ended = false;
    std::vector<bool> answers;
    const auto id = window.Work().Start(
        [&](WindowWork::Job& job) {
            job.Post([&] { shown.push_back("начало"); });
            for (int i = 0; i < 3; ++i) {
                bool yes = false;
                answers.push_back(job.Ask([&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), windowThread);
                    shown.push_back("вопрос " + std::to_string(i));
                    yes = i != 1;
                }));
                answers.push_back(yes);
            }
            job.Post([&, value = std::string("итог")] { result = value; });
        },
        [&] { ended = true; });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(window.Work().Working(id));
    window.Pump([&] { return ended; });
    EXPECT_EQ(shown, (std::vector<std::string>{"начало", "вопрос 0", "вопрос 1", "вопрос 2"}));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, true, true}));
    EXPECT_EQ(result, "итог");
    EXPECT_EQ(window.Work().Working(), 0);
    EXPECT_FALSE(window.Work().Working(id));
}

// The window closes while the job waits in a question: the question is
// answered at once as dropped (never shown), later ones too, the job ends and
// the close learns it through the end.
TEST(WindowWork, ACloseDropsTheQuestionAJobWaitsIn) {
    TestWindow window;
    bool shown = false;
    bool ended = false;
    std::atomic<int> dropped{0};
    std::atomic<bool> stopSeen{false};
    window.Work().Start(
        [&](WindowWork::Job& job) {
            if (!job.Ask([&] { shown = true; })) ++dropped;
            if (!job.Ask([&] { shown = true; })) ++dropped;
            stopSeen = job.StopRequested();
        },
        [&] { ended = true; });
    window.WaitForWakeOnly();  // the question waits in the inbox
    EXPECT_TRUE(window.Work().Close());
    window.Pump([&] { return ended; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(dropped, 2);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(window.Work().Start([](WindowWork::Job&) {}), 0u);  // closed: nothing starts
    window.Work().Reopen();
    ended = false;
    EXPECT_NE(window.Work().Start([](WindowWork::Job&) {}, [&] { ended = true; }), 0u);
    window.Pump([&] { return ended; });
}

// A close while the job works stops it through its token; what it posts from
// then on, and what still waited in the inbox, is dropped.
TEST(WindowWork, ACloseStopsAWorkingJobAndDropsItsQueuedCalls) {
    TestWindow window;
    std::atomic<bool> working{false};
    int delivered = 0;
    bool ended = false;
    window.Work().Start(
        [&](WindowWork::Job& job) {
            job.Post([&] { ++delivered; });
            working = true;
            platform::Event never;
            EXPECT_FALSE(never.Wait(job.StopToken()));
            job.Post([&] { ++delivered; });
        },
        [&] { ended = true; });
    window.WaitForWakeOnly();  // the first post waits in the inbox
    EXPECT_TRUE(window.Work().Close());
    window.Pump([&] { return ended; });
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(working);
    EXPECT_FALSE(window.Work().Close());  // nothing works any more
}

// A job stops through the stop source its owner handed in, and a close asks
// the same source: one stop.
TEST(WindowWork, TheOwnersStopSourceIsTheJobsStop) {
    TestWindow window;
    std::stop_source owners;
    bool ended = false;
    window.Work().Start(
        [](WindowWork::Job& job) {
            platform::Event never;
            never.Wait(job.StopToken());
        },
        [&] { ended = true; }, owners);
    owners.request_stop();
    window.Pump([&] { return ended; });

    std::stop_source second;
    ended = false;
    window.Work().Start(
        [](WindowWork::Job& job) {
            platform::Event never;
            never.Wait(job.StopToken());
        },
        [&] { ended = true; }, second);
    window.Work().Close();
    EXPECT_TRUE(second.stop_requested());
    window.Pump([&] { return ended; });
}

// The window reads the progress while the job writes it; a position never
// comes with another write's maximum.
TEST(WindowWork, TheWindowReadsProgressWhileTheJobWritesIt) {
    TestWindow window;
    constexpr int kSteps = 20000;
    std::atomic<bool> written{false};
    WindowWork::Progress last;
    bool ended = false;
    const auto id = window.Work().Start(
        [&](WindowWork::Job& job) {
            for (int i = 1; i <= kSteps; ++i) job.SetProgress(i, i * 2);
            written = true;
            job.Ask([] {});  // the window reads the last progress meanwhile
        },
        [&] { ended = true; });
    while (!written) {
        const auto progress = window.Work().ProgressOf(id);
        EXPECT_EQ(progress.maximum, progress.position * 2);
    }
    last = window.Work().ProgressOf(id);
    window.Pump([&] { return ended; });
    EXPECT_EQ(last.position, kSteps);
    EXPECT_EQ(last.maximum, kSteps * 2);
}

// Jobs one after another, each started from the end of the one before, and
// jobs side by side, one abandoned: its result dropped while the others come,
// and a new one starts while it ends.
TEST(WindowWork, ManyJobsOneAfterAnotherAndSideBySide) {
    TestWindow window;
    std::vector<int> results;
    int started = 0;
    constexpr int kJobs = 50;
    std::function<void()> startNext = [&] {
        const int n = started++;
        window.Work().Start([&, n](WindowWork::Job& job) { job.Post([&results, n] { results.push_back(n); }); },
                            [&] {
                                if (started < kJobs) startNext();
                            });
    };
    startNext();
    window.Pump([&] { return started == kJobs && window.Work().Working() == 0; });
    ASSERT_EQ(results.size(), static_cast<size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], i);

    results.clear();
    int ends = 0;
    std::vector<WindowWork::JobId> ids;
    for (int n = 0; n < 4; ++n) {
        ids.push_back(window.Work().Start(
            [&results, n](WindowWork::Job& job) {
                bool go = false;
                if (!job.Ask([&] { go = true; })) return;
                job.Post([&results, n] { results.push_back(n); });
            },
            [&] { ++ends; }));
    }
    window.Work().Abandon(ids[2]);
    window.Work().Start([&results](WindowWork::Job& job) { job.Post([&results] { results.push_back(10); }); },
                        [&] { ++ends; });
    window.Pump([&] { return ends == 5; });
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 1, 3, 10}));
}

// The window goes (the program ends) while a job waits in a question: the
// question is dropped and the destruction waits for the job's end.
TEST(WindowWork, TheDestructionWaitsForAJobThatAsks) {
    TestWindow window;
    std::atomic<bool> answered{true};
    std::atomic<bool> finished{false};
    bool ended = false;
    window.Work().Start(
        [&](WindowWork::Job& job) {
            answered = job.Ask([] {});
            finished = true;
        },
        [&] { ended = true; });
    window.WaitForWakeOnly();
    window.Destroy();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(ended);  // the window is gone: no end is shown
}

// A call made on the window thread itself runs at once.
TEST(WindowWork, ACallOnTheWindowThreadRunsAtOnce) {
    TestWindow window;
    WindowWork::Job* handle = nullptr;
    platform::Event ready;
    platform::Event release;
    bool ended = false;
    window.Work().Start(
        [&](WindowWork::Job& job) {
            handle = &job;
            ready.Set();
            release.Wait();
        },
        [&] { ended = true; });
    ready.Wait();
    bool ran = false;
    EXPECT_TRUE(handle->Ask([&] { ran = true; }));
    EXPECT_TRUE(ran);
    release.Set();
    window.Pump([&] { return ended; });
}

}  // namespace
