// One call run on a thread of its own while the caller does something else
// (keeps a window's events running, say) and looks in on it from time to
// time. The call gets a stop token: RequestStop, a stop through the token
// given, or the object's destruction asks it to end.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/concurrency/waits.h"

namespace platform {

template <class Result>
class Background {
public:
    explicit Background(std::function<Result(std::stop_token)> call, std::stop_token stop = {})
        : call_(std::move(call)) {
        if (stop.stop_possible()) onStop_.emplace(std::move(stop), Stopper{&stop_});
        thread_ = std::jthread([this] { Run(); });
    }
    // Asks the call to stop and waits for it.
    ~Background() {
        onStop_.reset();
        stop_.request_stop();
        if (thread_.joinable()) thread_.join();
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits at most `timeout`; true once the call has ended.
    bool WaitFor(std::chrono::nanoseconds timeout) const { return done_.WaitFor(timeout); }
    // Waits for the call's end; its result, or what it threw.
    Result Get() {
        done_.Wait();
        if (error_) std::rethrow_exception(error_);
        return std::move(*result_);
    }
    void RequestStop() { stop_.request_stop(); }
    bool StopRequested() const { return stop_.stop_requested(); }

private:
    struct Stopper {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };

    void Run() {
        try {
            result_.emplace(call_(stop_.get_token()));
        } catch (...) {
            error_ = std::current_exception();
        }
        done_.Set();
    }

    std::function<Result(std::stop_token)> call_;
    std::stop_source stop_;
    std::optional<std::stop_callback<Stopper>> onStop_;
    std::optional<Result> result_;
    std::exception_ptr error_;
    Event done_;
    std::jthread thread_;  // last: started once the rest is there
};

}  // namespace platform
