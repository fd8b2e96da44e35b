// An ordered work pool: items are taken one after the other by a serial
// "take" (one thread at a time, in order), worked on by several threads at
// once, and handed to the consumer in the order they were taken.
//
// Items travel in batches (a turn at taking takes up to `batchItems` of them,
// and a batch is handed on whole), so the threads meet once a batch, not once
// an item. At most `batches` batches are in flight: taking waits while the
// consumer holds back the oldest, so memory stays bounded. The pool keeps its
// items and gives them to "take" again once the consumer has moved past
// them, so buffers inside them are reused.
//
// The first failure (an exception thrown by take or work) is kept and thrown
// to the consumer at its place: the items before it come first (those of its
// own batch included), then Next throws it, on every later call too. Nothing
// after a failure or the last item is taken.
//
// A stop request (the token given, or the pool's destruction) ends every wait
// at once; the threads end after the item they are at.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/waits.h"

namespace platform {

// Memory that begins and ends on cache-line boundaries, so that what two
// threads write never shares a line.
template <class T>
struct CacheLineAllocator {
    static constexpr std::size_t kLine = 64;
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(Rounded(n), std::align_val_t{kLine})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{kLine}); }
    static std::size_t Rounded(std::size_t n) { return (n * sizeof(T) + kLine - 1) / kLine * kLine; }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept {
        return true;
    }
};

template <class Item>
class OrderedPool {
public:
    struct Shape {
        int workers = 1;             // threads that take and work
        std::size_t batchItems = 1;  // items taken in one turn, handed on together
        int batches = 0;             // batches in flight at most; 0: two a worker and two more
    };
    // Fills the next item; false when there is none. Called by one thread at
    // a time, in order.
    using Take = std::function<bool(Item&)>;
    // Works on an item taken. Called by several threads at once.
    using Work = std::function<void(Item&)>;
    // Called once on each worker thread: its own work (a builder of its own).
    using MakeWork = std::function<Work()>;

    OrderedPool(Shape shape, Take take, MakeWork makeWork = {}, std::stop_token stop = {})
        : workers_(shape.workers < 1 ? 1 : shape.workers),
          batchItems_(shape.batchItems < 1 ? 1 : shape.batchItems),
          take_(std::move(take)),
          makeWork_(std::move(makeWork)) {
        const int batches = shape.batches > 0 ? shape.batches : 2 * workers_ + 2;
        slots_.resize(static_cast<std::size_t>(batches));
        for (Batch& b : slots_) b.items.resize(batchItems_);
        // A stop wakes every wait at once; an outside stop is the pool's stop.
        wake_.emplace(stop_.get_token(), Waker{this});
        if (stop.stop_possible()) onStop_.emplace(std::move(stop), Stopper{&stop_});
    }

    // Stops the threads (each ends after the item it is at) and waits for them.
    ~OrderedPool() {
        onStop_.reset();
        stop_.request_stop();
        threads_.clear();  // joins
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The next item in order, valid until the next call; null after the last.
    // Throws the first failure at its place, and Stopped once a stop came
    // (the rest of the batch in hand still comes). The threads start at the
    // first call.
    Item* Next() {
        for (;;) {
            if (current_) {
                if (given_ < current_->count) return &current_->items[given_++];
                if (current_->error) std::rethrow_exception(current_->error);
                if (current_->last) return nullptr;
                {
                    std::lock_guard lock(mutex_);
                    current_->state = State::Free;
                }
                turn_.notify_all();  // room to take another batch
                current_ = nullptr;
                ++nextDeliver_;
            }
            // Once stopped, no batch is handed on any more.
            if (stop_.stop_requested()) throw Stopped();
            Start();
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] {
                const Batch& b = SlotOf(nextDeliver_);
                return stop_.stop_requested() || (b.state == State::Ready && b.seq == nextDeliver_);
            });
            if (stop_.stop_requested()) throw Stopped();
            current_ = &SlotOf(nextDeliver_);
            given_ = 0;
        }
    }

private:
    enum class State { Free, Busy, Ready };
    struct Batch {
        // On cache lines of their own: threads fill the batches beside one
        // another, and items of two threads on one line would make each wait
        // for the line to come back from the other.
        std::vector<Item, CacheLineAllocator<Item>> items;
        std::size_t seq = 0;
        State state = State::Free;
        std::size_t count = 0;     // items filled
        bool last = false;         // no items after them
        std::exception_ptr error;  // thrown after them
    };
    struct Stopper {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };
    struct Waker {
        OrderedPool* pool;
        void operator()() const noexcept {
            std::lock_guard lock(pool->mutex_);  // no waiter between its check and its wait
            pool->turn_.notify_all();
            pool->ready_.notify_all();
        }
    };

    Batch& SlotOf(std::size_t seq) { return slots_[seq % slots_.size()]; }

    void Start() {
        if (!threads_.empty()) return;
        const std::stop_token token = stop_.get_token();
        for (int i = 0; i < workers_; ++i) threads_.emplace_back([this, token] { Run(token); });
    }

    void Run(std::stop_token stop) {
        Work work;
        std::exception_ptr setupError;  // the work could not be made: the first batch fails
        try {
            if (makeWork_) work = makeWork_();
        } catch (...) {
            setupError = std::current_exception();
        }
        for (;;) {
            Batch* b = nullptr;
            {
                std::unique_lock lock(mutex_);
                turn_.wait(lock, [&] {
                    return stop.stop_requested() || ended_ || (!taking_ && SlotOf(nextTake_).state == State::Free);
                });
                if (stop.stop_requested() || ended_) return;
                taking_ = true;
                b = &SlotOf(nextTake_);
                b->seq = nextTake_++;
                b->state = State::Busy;
            }
            // The batch's items, taken in order while the others wait their turn.
            std::size_t count = 0;
            bool last = false;
            std::exception_ptr error;
            try {
                while (count < batchItems_ && !stop.stop_requested()) {
                    if (!take_(b->items[count])) {
                        last = true;
                        break;
                    }
                    ++count;
                }
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                taking_ = false;
                if (last || error || stop.stop_requested()) ended_ = true;
            }
            turn_.notify_all();  // the next thread's turn to take
            // Worked on beside the other threads.
            if (setupError) {
                count = 0;
                last = false;
                error = setupError;
                std::lock_guard lock(mutex_);
                ended_ = true;
            } else if (work) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (stop.stop_requested()) return;
                    try {
                        work(b->items[i]);
                    } catch (...) {
                        // The items before it stand; the failure comes after them.
                        count = i;
                        last = false;
                        error = std::current_exception();
                        std::lock_guard lock(mutex_);
                        ended_ = true;
                        break;
                    }
                }
            }
            {
                std::lock_guard lock(mutex_);
                b->count = count;
                b->last = last;
                b->error = error;
                b->state = State::Ready;
            }
            ready_.notify_one();  // only the consumer waits for batches
            if (error) turn_.notify_all();  // nothing more is taken: the others end
        }
    }

    const int workers_;
    const std::size_t batchItems_;
    Take take_;
    MakeWork makeWork_;
    std::vector<Batch> slots_;  // a ring: batch `seq` in slot seq % size

    // The consumer's side.
    Batch* current_ = nullptr;  // the batch it takes items from
    std::size_t given_ = 0;     // its items handed out
    std::size_t nextDeliver_ = 0;

    std::mutex mutex_;
    std::condition_variable turn_;   // the threads: a turn to take
    std::condition_variable ready_;  // the consumer: its next batch
    std::size_t nextTake_ = 0;  // the batch to take next
    bool taking_ = false;       // a thread is taking
    bool ended_ = false;        // nothing more is taken
    std::stop_source stop_;
    std::optional<std::stop_callback<Waker>> wake_;
    std::optional<std::stop_callback<Stopper>> onStop_;
    std::vector<std::jthread> threads_;  // last: they end before the rest goes
};

}  // namespace platform
