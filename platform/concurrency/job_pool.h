// A pool of worker threads shared by groups of jobs. Each user (a run's
// picture step, a reading's downloads) submits its jobs as a group of its
// own: the group numbers them 1, 2, ... in the order given, can be waited
// for as a whole or job by job, shows its progress, and can be cancelled or
// abandoned without touching the other groups. A job that throws ends its
// own group: the group keeps the first failure, drops its jobs not begun and
// takes no more; other groups go on.
//
// The workers serve the groups in turn, so one group's long queue does not
// hold up another's; a group may also limit how many of its jobs run at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

namespace platform {

class JobGroup;

class JobPool {
public:
    explicit JobPool(int workers);
    // Every group must be gone.
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }

private:
    friend class JobGroup;
    void Run(std::stop_token stop);
    JobGroup* PickLocked();

    std::mutex mutex_;
    std::condition_variable_any work_;   // workers: a job may start
    std::condition_variable_any ended_;  // groups' waiters: a job ended or was dropped
    std::vector<JobGroup*> groups_;
    std::size_t turn_ = 0;  // the group served first next time
    std::vector<std::jthread> threads_;
};

class JobGroup {
public:
    // A job gets its number and the group's stop token (requested when the
    // group is cancelled).
    using Job = std::function<void(std::uint64_t sequence, std::stop_token stop)>;

    // maxParallel: at most this many of the group's jobs run at once (0: as
    // many as the pool has workers). A stop requested through `stop`
    // cancels the group.
    explicit JobGroup(JobPool& pool, int maxParallel = 0, std::stop_token stop = {});
    // Abandons the group.
    ~JobGroup();
    JobGroup(const JobGroup&) = delete;
    JobGroup& operator=(const JobGroup&) = delete;

    // Queues a job and answers its number. Throws the group's failure; a job
    // given to a cancelled group is dropped at once.
    std::uint64_t Submit(Job job);

    // The job has ended: run to its end, or dropped.
    bool Finished(std::uint64_t sequence) const;
    // Waits until the job has ended.
    void WaitFinished(std::uint64_t sequence) const;
    // Jobs queued or running.
    std::size_t Unfinished() const;

    struct Progress {
        std::uint64_t submitted = 0;  // jobs given
        std::uint64_t done = 0;       // jobs run to their end (failed ones too)
        std::uint64_t dropped = 0;    // jobs never begun (cancelled, or after a failure)
    };
    Progress Counts() const;

    // Waits until a job ends, none is left or the time has passed; true when
    // none is left.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Waits until none is left; false when a stop came first.
    bool Wait(std::stop_token stop = {}) const;

    // The first failure of a job, or null.
    std::exception_ptr Failure() const;
    void ThrowIfFailed() const;

    // Drops the jobs not begun and asks the running ones to stop, without
    // waiting for them; later jobs are dropped as they come.
    void Cancel() noexcept;
    // Cancels and waits for the running jobs. Not from inside a job of the group.
    void Abandon() noexcept;

    // Tests: while held, no job of the group begins.
    void Hold(bool hold);

    std::stop_token StopToken() const { return stop_.get_token(); }

private:
    friend class JobPool;
    struct Queued {
        std::uint64_t sequence;
        Job job;
    };
    struct Canceller {
        JobGroup* group;
        void operator()() const noexcept { group->Cancel(); }
    };

    bool RunnableLocked() const;
    bool FinishedLocked(std::uint64_t sequence) const;
    void MarkFinishedLocked(std::uint64_t sequence);
    std::deque<Queued> DropQueuedLocked();

    JobPool& pool_;
    const int maxParallel_;
    std::stop_source stop_;
    // Guarded by the pool's mutex.
    std::deque<Queued> queue_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t finishedBelow_ = 1;        // every job below this has ended
    std::set<std::uint64_t> finishedAbove_;  // ended jobs at or above it
    std::uint64_t endings_ = 0;              // jobs ended or dropped so far
    int running_ = 0;
    bool held_ = false;
    Progress counts_;
    std::exception_ptr failure_;
    std::optional<std::stop_callback<Canceller>> onStop_;  // last: may cancel at once
};

}  // namespace platform
