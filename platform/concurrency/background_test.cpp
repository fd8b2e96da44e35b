#include "platform/concurrency/background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(Background, GivesTheCallsResultOrWhatItThrew) {
    platform::Background<std::string> call([](std::stop_token) { return std::string("done"); });
    while (!call.WaitFor(10ms)) {
    }
    EXPECT_EQ(call.Get(), "done");
    platform::Background<int> failing([](std::stop_token) -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.Get(), std::runtime_error);
}

// The call ends when asked to stop: by its owner, through the token given,
// or by its owner's going.
TEST(Background, AStopReachesTheCall) {
    auto untilStopped = [](std::stop_token stop) {
        platform::Event never;
        return !never.Wait(stop);
    };
    platform::Background<bool> asked(untilStopped);
    asked.RequestStop();
    EXPECT_TRUE(asked.Get());

    std::stop_source outside;
    platform::Background<bool> through(untilStopped, outside.get_token());
    EXPECT_FALSE(through.WaitFor(1ms));
    outside.request_stop();
    EXPECT_TRUE(through.Get());

    { platform::Background<bool> left(untilStopped); }  // its destruction stops and waits
}

}  // namespace
