/*
 * Hands out shares of a byte limit to threads in the order they ask. Reserve queues a ticket and
 * waits until it is first in line and its bytes fit; the Reservation it returns gives them back
 * through Give, which wakes the waiters.
 */
#include "platform/concurrency/byte_budget.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

// The source is left empty, so its destructor gives nothing back and the bytes return only once.
ByteBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Reservation& ByteBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ByteBudget::Reservation::Release() noexcept {
    if (ByteBudget* budget = std::exchange(budget_, nullptr)) budget->Give(std::exchange(bytes_, 0));
}

ByteBudget::ByteBudget(std::uint64_t limit) : limit_(std::max<std::uint64_t>(limit, 1)) {}

ByteBudget::Reservation ByteBudget::Reserve(std::uint64_t bytes, std::stop_token stop) {
    if (stop.stop_requested()) return {};
    bytes = std::min(bytes, limit_);  // more than the whole budget: it runs alone
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    const auto place = std::prev(queue_.end());
    ++usage_.waiting;
    // On a stop the wait returns the condition's value at that moment, so a reservation that fits
    // by then is still given.
    const bool given = changed_.wait(
        lock, stop, [&] { return queue_.front() == ticket && usage_.held + bytes <= limit_; });
    queue_.erase(place);
    --usage_.waiting;
    if (given) {
        usage_.held += bytes;
        usage_.peak = std::max(usage_.peak, usage_.held);
        ++usage_.granted;
    }
    lock.unlock();
    // The next in line may fit as well, or may go first now that a stopped
    // wait has left the line.
    changed_.notify_all();
    if (!given) return {};
    return Reservation(this, bytes);
}

void ByteBudget::Give(std::uint64_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        usage_.held -= bytes;
    }
    // Wakes all, since only the front ticket may go and a single wake could reach another.
    changed_.notify_all();
}

ByteBudget::Usage ByteBudget::Counts() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

}  // namespace platform
