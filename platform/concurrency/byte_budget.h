// A bound on the bytes that threads sharing it hold at once (the decoded
// pictures of the picture pool's workers). A thread reserves what its work
// will hold before it begins and gives it back when done; a reservation that
// does not fit beside the others waits. Waiters are served first come, first
// served, so a large reservation is not passed over for ever by small ones.
// A reservation larger than the whole budget waits until nothing is held and
// then holds the whole budget: it runs alone, and never waits for ever.
//
// A thread holds at most one reservation at a time; as long as every holder
// ends its work without waiting for another reservation, no wait lasts for
// ever.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <stop_token>

namespace platform {

class ByteBudget {
public:
    // What one reservation holds; given back when it goes (or on Release).
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { Release(); }

        // False for the empty reservation a stopped wait gives.
        explicit operator bool() const { return budget_ != nullptr; }
        // The bytes held: what was asked, or the whole budget for more.
        std::uint64_t Bytes() const { return bytes_; }
        void Release() noexcept;

    private:
        friend class ByteBudget;
        Reservation(ByteBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ByteBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // limit: the bytes held at once at most (at least 1).
    explicit ByteBudget(std::uint64_t limit);
    // Every reservation must be gone.
    ~ByteBudget() = default;
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    std::uint64_t Limit() const { return limit_; }

    // Waits until the bytes fit beside what is held and the reservations
    // asked for earlier have been given, then holds them. An empty
    // reservation when a stop is requested first (or already was).
    Reservation Reserve(std::uint64_t bytes, std::stop_token stop = {});

    struct Usage {
        std::uint64_t held = 0;     // now
        std::uint64_t peak = 0;     // the most held at once so far
        std::uint64_t granted = 0;  // reservations given so far
        std::size_t waiting = 0;    // reservations waiting now
    };
    Usage Counts() const;

private:
    void Give(std::uint64_t bytes) noexcept;

    const std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Usage usage_;
    std::list<std::uint64_t> queue_;  // the tickets of the waiting reservations, in order
    std::uint64_t nextTicket_ = 0;
};

}  // namespace platform
