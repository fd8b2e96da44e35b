/*
 * Workers take one job at a time from the groups' queues, run it with the lock released, then book
 * its end under the lock again. The pool's single mutex guards the state of all its groups, and
 * methods whose names end in Locked expect it held. New or newly runnable jobs are signalled on
 * work_, endings and drops on ended_, whose waiters recheck their own group's condition. A group
 * registers itself with the pool and, when destroyed, waits for its running jobs before it leaves.
 */
#include "platform/concurrency/job_pool.h"

#include <utility>

namespace platform {

JobPool::JobPool(int workers) {
    if (workers < 1) workers = 1;
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this](std::stop_token stop) { Run(stop); });
}

JobPool::~JobPool() {
    // Asking all of them first lets the workers wind down together rather than one after another.
    for (std::jthread& t : threads_) t.request_stop();
    threads_.clear();  // joins
}

// Scans once round from turn_ and moves turn_ just past the group chosen: with 3 groups, turn_ 2
// and only group 0 runnable, i is 1 and turn_ becomes 1.
JobGroup* JobPool::PickLocked() {
    const std::size_t n = groups_.size();
    for (std::size_t i = 0; i < n; ++i) {
        JobGroup* g = groups_[(turn_ + i) % n];
        if (g->RunnableLocked()) {
            turn_ = (turn_ + i + 1) % n;
            return g;
        }
    }
    return nullptr;
}

void JobPool::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        JobGroup* group = nullptr;
        // A stop still tries the predicate a last time, so a worker returns only when no group is
        // runnable.
        if (!work_.wait(lock, stop, [&] { return (group = PickLocked()) != nullptr; })) return;
        JobGroup::Queued queued = std::move(group->queue_.front());
        group->queue_.pop_front();
        ++group->running_;
        const std::stop_token groupStop = group->stop_.get_token();
        lock.unlock();
        std::exception_ptr failure;
        try {
            queued.job(queued.sequence, groupStop);
        } catch (...) {
            failure = std::current_exception();
        }
        // Done before running_ falls, so whoever sees the group finished knows this job's captures
        // are gone.
        queued.job = nullptr;  // what it holds goes outside the lock
        lock.lock();
        // The group lives on while a job of its runs (it abandons on destruction).
        --group->running_;
        ++group->counts_.done;
        group->MarkFinishedLocked(queued.sequence);
        std::deque<JobGroup::Queued> dropped;
        // Later failures of jobs already running count as done but are not kept.
        if (failure && !group->failure_) {
            group->failure_ = failure;
            dropped = group->DropQueuedLocked();
        }
        ended_.notify_all();
        if (group->maxParallel_ > 0) work_.notify_all();  // the group may start another
        // Once unlocked, the group may be destroyed, so only the local deque is touched.
        if (!dropped.empty()) {
            lock.unlock();
            dropped.clear();
            lock.lock();
        }
    }
}

JobGroup::JobGroup(JobPool& pool, int maxParallel, std::stop_token stop)
    : pool_(pool), maxParallel_(maxParallel < 0 ? 0 : maxParallel) {
    {
        std::lock_guard lock(pool_.mutex_);
        pool_.groups_.push_back(this);
    }
    // A stop already requested runs Cancel right here on this thread, so the mutex must be free by
    // now.
    if (stop.stop_possible()) onStop_.emplace(std::move(stop), Canceller{this});
}

JobGroup::~JobGroup() {
    // Waits out a Canceller running on another thread, so none can reach the group afterwards.
    onStop_.reset();
    Abandon();
    std::lock_guard lock(pool_.mutex_);
    std::erase(pool_.groups_, this);
    pool_.turn_ = 0;
}

bool JobGroup::RunnableLocked() const {
    return !queue_.empty() && !held_ && (maxParallel_ == 0 || running_ < maxParallel_);
}

bool JobGroup::FinishedLocked(std::uint64_t sequence) const {
    return sequence < finishedBelow_ || finishedAbove_.count(sequence) > 0;
}

// Keeps the set small by folding unbroken runs into finishedBelow_: from 1, job 2 ending first
// goes into the set; job 1 then lifts the bound to 2, and the stored 2 lifts it to 3.
void JobGroup::MarkFinishedLocked(std::uint64_t sequence) {
    ++endings_;
    if (sequence != finishedBelow_) {
        finishedAbove_.insert(sequence);
        return;
    }
    ++finishedBelow_;
    while (!finishedAbove_.empty() && *finishedAbove_.begin() == finishedBelow_) {
        finishedAbove_.erase(finishedAbove_.begin());
        ++finishedBelow_;
    }
}

// The jobs are handed back so that the caller can destroy them after unlocking.
std::deque<JobGroup::Queued> JobGroup::DropQueuedLocked() {
    std::deque<Queued> dropped;
    dropped.swap(queue_);
    for (const Queued& q : dropped) {
        MarkFinishedLocked(q.sequence);
        ++counts_.dropped;
    }
    return dropped;
}

std::uint64_t JobGroup::Submit(Job job) {
    std::uint64_t sequence = 0;
    bool dropped = false;
    {
        std::lock_guard lock(pool_.mutex_);
        // Thrown before a number is taken, so a refused job leaves no gap to hold finishedBelow_
        // back.
        if (failure_) std::rethrow_exception(failure_);
        sequence = nextSequence_++;
        ++counts_.submitted;
        dropped = stop_.stop_requested();
        if (dropped) {
            MarkFinishedLocked(sequence);
            ++counts_.dropped;
        } else {
            queue_.push_back({sequence, std::move(job)});
        }
    }
    if (dropped) {
        pool_.ended_.notify_all();
    } else {
        pool_.work_.notify_one();
    }
    return sequence;
}

bool JobGroup::Finished(std::uint64_t sequence) const {
    std::lock_guard lock(pool_.mutex_);
    return FinishedLocked(sequence);
}

void JobGroup::WaitFinished(std::uint64_t sequence) const {
    std::unique_lock lock(pool_.mutex_);
    pool_.ended_.wait(lock, [&] { return FinishedLocked(sequence); });
}

std::size_t JobGroup::Unfinished() const {
    std::lock_guard lock(pool_.mutex_);
    return queue_.size() + static_cast<std::size_t>(running_);
}

JobGroup::Progress JobGroup::Counts() const {
    std::lock_guard lock(pool_.mutex_);
    return counts_;
}

bool JobGroup::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(pool_.mutex_);
    // Any ending after this snapshot ends the wait, so false can come well before the timeout.
    const std::uint64_t before = endings_;
    pool_.ended_.wait_for(lock, timeout, [&] { return endings_ != before || (queue_.empty() && running_ == 0); });
    return queue_.empty() && running_ == 0;
}

bool JobGroup::Wait(std::stop_token stop) const {
    std::unique_lock lock(pool_.mutex_);
    return pool_.ended_.wait(lock, stop, [&] { return queue_.empty() && running_ == 0; });
}

std::exception_ptr JobGroup::Failure() const {
    std::lock_guard lock(pool_.mutex_);
    return failure_;
}

void JobGroup::ThrowIfFailed() const {
    if (const std::exception_ptr failure = Failure()) std::rethrow_exception(failure);
}

void JobGroup::Cancel() noexcept {
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(pool_.mutex_);
        dropped = DropQueuedLocked();
    }
    // Runs stop callbacks on this thread, so it is called without the mutex, which they may need.
    stop_.request_stop();
    pool_.ended_.notify_all();
}

void JobGroup::Abandon() noexcept {
    Cancel();
    std::unique_lock lock(pool_.mutex_);
    pool_.ended_.wait(lock, [&] { return running_ == 0; });
}

void JobGroup::Hold(bool hold) {
    {
        std::lock_guard lock(pool_.mutex_);
        held_ = hold;
    }
    pool_.work_.notify_all();
}

}  // namespace platform
