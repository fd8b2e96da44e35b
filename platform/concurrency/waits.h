// Small waits that a stop request ends at once: an event set once, a counter
// waited for, a sleep. Every wait of the program's threads goes through this
// folder; nothing else owns a condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stop_token>

namespace platform {

// Thrown by a wait of the toolkit that a stop request ended before what it
// waited for came.
class Stopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// Sleeps for `duration`; false when a stop was requested first (at once).
bool SleepFor(std::stop_token stop, std::chrono::nanoseconds duration);

// Set once, waited for by any number of threads.
class Event {
public:
    void Set();
    bool IsSet() const;
    // Waits until the event is set; false when a stop came first.
    bool Wait(std::stop_token stop = {}) const;
    // As Wait, at most `timeout` long; true when the event is set.
    bool WaitFor(std::chrono::nanoseconds timeout, std::stop_token stop = {}) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool set_ = false;
};

// A count that only grows, waited for until it reaches a value.
class Counter {
public:
    void Add(std::uint64_t n = 1);
    std::uint64_t Value() const;
    // Waits until the count is at least `value`; false when a stop came first.
    bool WaitFor(std::uint64_t value, std::stop_token stop = {}) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::uint64_t value_ = 0;
};

}  // namespace platform
