// A bounded channel between threads: Push waits while the channel is full, Pop
// while it is empty; Close ends it for both sides once it is drained; a stop
// request ends either wait at once. Each item has a cost (1 unless given, the
// bytes of a buffer for example) and the channel holds items of at most
// `capacity` in all, though an item costlier than that goes when the channel
// is empty, so memory stays bounded whatever the producer does.
//
// A consumer that calls Done for every item it popped lets a producer wait
// until all it pushed has been dealt with (WaitDone).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace platform {

template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Adds an item; waits for room. False (the item dropped) when the channel
    // is closed or a stop came first.
    bool Push(T item, std::stop_token stop = {}, std::size_t cost = 1) {
        {
            std::unique_lock lock(mutex_);
            const bool room = changed_.wait(lock, stop, [&] {
                return closed_ || items_.empty() || held_ + cost <= capacity_;
            });
            if (!room || closed_) return false;
            items_.push_back({std::move(item), cost});
            held_ += cost;
            ++unfinished_;
        }
        changed_.notify_all();
        return true;
    }

    // Takes the oldest item; waits for one. Nothing when the channel is
    // closed and empty, or a stop came first.
    std::optional<T> Pop(std::stop_token stop = {}) {
        std::optional<T> item;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) return item;
            if (items_.empty()) return item;
            item.emplace(std::move(items_.front().item));
            held_ -= items_.front().cost;
            items_.pop_front();
        }
        changed_.notify_all();
        return item;
    }

    // No more pushes; the items already in still come out.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    // Takes every waiting item out (they count as done) and hands them back.
    std::vector<T> Clear() {
        std::vector<T> dropped;
        {
            std::lock_guard lock(mutex_);
            for (Entry& e : items_) dropped.push_back(std::move(e.item));
            unfinished_ -= items_.size();
            items_.clear();
            held_ = 0;
        }
        changed_.notify_all();
        return dropped;
    }

    // The consumer has dealt with an item it popped.
    void Done() {
        {
            std::lock_guard lock(mutex_);
            --unfinished_;
        }
        changed_.notify_all();
    }

    // Waits until every item pushed was popped and done, or cleared; false
    // when a stop came first.
    bool WaitDone(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return unfinished_ == 0; });
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    struct Entry {
        T item;
        std::size_t cost;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Entry> items_;
    std::size_t held_ = 0;        // cost of items_
    std::size_t unfinished_ = 0;  // pushed, not yet done or cleared
    bool closed_ = false;
};

}  // namespace platform
