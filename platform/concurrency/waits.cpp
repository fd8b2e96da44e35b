/*
 * Builds stoppable waits on condition_variable_any, whose stop_token overloads wake the waiter
 * when a stop is requested. State changes under the mutex and waiters test it under the same
 * mutex, so a Set or Add that comes before the wait is not missed.
 */
#include "platform/concurrency/waits.h"

namespace platform {

bool SleepFor(std::stop_token stop, std::chrono::nanoseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing but the stop request ends the wait early.
    (void)wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::Wait(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    // The result is the predicate's last value: an event already set gives true even if a stop was
    // requested too.
    return changed_.wait(lock, stop, [this] { return set_; });
}

bool Event::WaitFor(std::chrono::nanoseconds timeout, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, stop, timeout, [this] { return set_; });
}

void Counter::Add(std::uint64_t n) {
    {
        std::lock_guard lock(mutex_);
        value_ += n;
    }
    changed_.notify_all();
}

std::uint64_t Counter::Value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

bool Counter::WaitFor(std::uint64_t value, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return value_ >= value; });
}

}  // namespace platform
