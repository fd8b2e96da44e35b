#include "common/ui/window_jobs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTest>
#include <QWidget>

#include <atomic>

#include "platform/concurrency/waits.h"

namespace common {
namespace {

// A job asks the window through the event loop and gets the answer.
TEST(WindowJobs, AJobsQuestionIsAnsweredOnTheWindowThread) {
    QWidget window;
    WindowJobs jobs(&window);
    std::atomic<bool> answered{false};
    bool ended = false;
    jobs.Start(
        [&](WindowWork::Job& job) {
            bool yes = false;
            job.Ask([&] { yes = QThread::currentThread() == window.thread(); });
            answered = yes;
        },
        [&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_TRUE(answered);
}

// Closing the window while a job waits in a question and while one works: the
// close is refused and shown (wait cursor, the window's text), the question
// answered "no", the working job stopped; the window closes once both ended.
TEST(WindowJobs, AClosedWindowStopsItsJobsAndClosesAfterThem) {
    QWidget window;
    window.show();
    bool closingShown = false;
    WindowJobs jobs(&window, [&] { closingShown = true; });
    std::atomic<int> answer{-1};
    std::atomic<bool> stopped{false};
    platform::Event asking;
    bool asked = false;
    int ends = 0;
    jobs.Start(
        [&](WindowWork::Job& job) {
            asking.Set();
            answer = job.Ask([&] { asked = true; }) ? 1 : 0;
        },
        [&] { ++ends; });
    jobs.Start(
        [&](WindowWork::Job& job) {
            platform::Event never;
            stopped = !never.Wait(job.StopToken());
        },
        [&] { ++ends; });
    asking.Wait();
    window.close();  // before the event loop ran the question
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(jobs.Closing());
    EXPECT_TRUE(closingShown);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(stopped);
    EXPECT_NE(window.cursor().shape(), Qt::WaitCursor);

    // Shown again, the window starts jobs as before.
    window.show();
    EXPECT_FALSE(jobs.Closing());
    bool again = false;
    EXPECT_NE(jobs.Start([](WindowWork::Job&) {}, [&] { again = true; }), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again; }, 30000));
}

// Without jobs a close goes through at once.
TEST(WindowJobs, AWindowWithoutJobsClosesAtOnce) {
    QWidget window;
    window.show();
    WindowJobs jobs(&window);
    window.close();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace common
