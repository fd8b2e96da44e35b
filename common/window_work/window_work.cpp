/*
 * Runs jobs on workers and brings their calls back to the window thread through one inbox guarded
 * by mutex_. Ask, Post and a job's end add entries and wake the window thread; RunInbox takes them
 * out and runs them with the mutex released. Abandoning marks a job and pulls its entries out
 * under that same mutex, then stops it and releases a waiting question. A job stays in jobs_ until
 * its end entry has been handled, which is what Working counts.
 */
#include "common/window_work/window_work.h"

#include <algorithm>
#include <utility>

#include "platform/concurrency/background.h"
#include "platform/concurrency/waits.h"

namespace common {

namespace {

// Both numbers share one atomic word, so a reader cannot mix two writes. Pack(5, 10) gives
// 0x0000000A00000005. Going through uint32_t first keeps a negative position from spreading its
// sign into the maximum: -1 fills only the low half and unpacks to -1 again.
std::uint64_t Pack(int position, int maximum) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(maximum)) << 32) |
           static_cast<std::uint32_t>(position);
}

WindowWork::Progress Unpack(std::uint64_t packed) {
    return {static_cast<int>(static_cast<std::uint32_t>(packed)), static_cast<int>(static_cast<std::uint32_t>(packed >> 32))};
}

}  // namespace

struct WindowWork::JobState {
    JobId id = 0;
    std::stop_source stop;
    std::function<void()> ended;
    std::atomic<std::uint64_t> progress{0};
    bool abandoned = false;  // under the mutex
    std::unique_ptr<platform::Background<bool>> worker;
};

// A call waiting in the inbox: a blocking one (its job waits for done), a
// queued one, or a job's end.
struct WindowWork::Entry {
    JobState* job = nullptr;
    std::function<void()> call;
    bool blocking = false;
    bool end = false;
    bool ran = false;  // written before done is set
    platform::Event done;
};

// ---- Job -------------------------------------------------------------------------------

std::stop_token WindowWork::Job::StopToken() const { return state_.stop.get_token(); }

bool WindowWork::Job::Ask(const std::function<void()>& call) { return work_.Ask(state_, call); }

void WindowWork::Job::Post(std::function<void()> call) { work_.Post(&state_, std::move(call), false); }

void WindowWork::Job::SetProgress(int position, int maximum) {
    state_.progress.store(Pack(position, maximum), std::memory_order_relaxed);
}

WindowWork::JobId WindowWork::Job::Id() const { return state_.id; }

// ---- WindowWork ------------------------------------------------------------------------

WindowWork::WindowWork(std::function<void()> wake) : wake_(std::move(wake)), windowThread_(std::this_thread::get_id()) {}

WindowWork::~WindowWork() {
    {
        std::lock_guard lock(mutex_);
        // wake_ is called with mutex_ held, so taking it here also waits out a wake in progress;
        // after this none can begin.
        destroying_ = true;  // no more wakes, and no ends run
    }
    Close();
    WaitAll();
}

WindowWork::JobId WindowWork::Start(std::function<void(Job&)> job, std::function<void()> ended, std::stop_source stop) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return 0;
    }
    // The list holds pointers, so the state keeps its address while other jobs come and go; the
    // worker, its Job and inbox entries all refer to it.
    auto& state = *jobs_.emplace_back(std::make_unique<JobState>());
    state.id = next_++;
    // A source made without a stop state could never stop the job, so the state then keeps its
    // own.
    if (stop.stop_possible()) state.stop = std::move(stop);
    state.ended = std::move(ended);
    // Created last, because the job may run at once and needs the fields above filled in. The
    // worker's own token is ignored: the job sees only state.stop.
    state.worker = std::make_unique<platform::Background<bool>>([this, &state, job = std::move(job)](std::stop_token) {
        Job handle(*this, state);
        try {
            job(handle);
        } catch (...) {
            // The job tells its own failures; nothing else is left to tell.
        }
        Post(&state, {}, true);
        return true;
    });
    return state.id;
}

bool WindowWork::Ask(JobState& state, const std::function<void()>& call) {
    // Queueing here would block the very thread that has to run the inbox.
    if (std::this_thread::get_id() == windowThread_) {
        {
            std::lock_guard lock(mutex_);
            if (state.abandoned) return false;
        }
        call();
        return true;
    }
    // Shared, because the asking thread may wake and drop its reference while the window thread is
    // still inside done.Set().
    auto entry = std::make_shared<Entry>();
    entry->job = &state;
    entry->call = call;
    entry->blocking = true;
    {
        std::lock_guard lock(mutex_);
        // Checked in the same locked section as the insertion: either abandoning came first and is
        // seen here, or it comes later and finds the entry, so no question is left waiting
        // unanswered.
        if (state.abandoned) return false;
        inbox_.push_back(entry);
        if (!wakePending_ && !destroying_ && wake_) {
            wakePending_ = true;
            // Called under the mutex, so wake_ may only schedule a run; calling RunInbox directly
            // would lock mutex_ twice.
            wake_();
        }
    }
    entry->done.Wait();
    return entry->ran;
}

void WindowWork::Post(JobState* state, std::function<void()> call, bool end) {
    auto entry = std::make_shared<Entry>();
    entry->job = state;
    entry->call = std::move(call);
    entry->end = end;
    std::lock_guard lock(mutex_);
    // An end passes even for an abandoned job; without it the job would never leave jobs_ through
    // the inbox.
    if (!end && state->abandoned) return;
    inbox_.push_back(std::move(entry));
    if (!wakePending_ && !destroying_ && wake_) {
        wakePending_ = true;
        wake_();
    }
}

void WindowWork::RunInbox() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before draining: an entry added after the last empty check then causes a new
        // wake. One added during the drain costs at most a wake that finds nothing.
        wakePending_ = false;
    }
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (inbox_.empty()) return;
            // Taken out before it runs, so a call that runs a nested event loop continues with the
            // next entry and does not repeat this one.
            entry = std::move(inbox_.front());
            inbox_.pop_front();
        }
        if (entry->end) {
            Ended(entry->job);
            continue;
        }
        // A blocking call's job goes on whatever the call does.
        struct Release {
            Entry& entry;
            ~Release() {
                if (entry.blocking) entry.done.Set();
            }
        } release{*entry};
        entry->call();
        entry->ran = true;
    }
}

void WindowWork::Ended(JobState* state) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [state](const auto& job) { return job.get() == state; });
    if (it == jobs_.end()) return;
    // Moved out first, as erasing the job frees its state. The job is gone before ended runs, so
    // the callback sees Working() without it and may start the next job.
    std::function<void()> ended = std::move(state->ended);
    state->worker.reset();  // its thread has returned from the job; joined here
    jobs_.erase(it);
    bool run = false;
    {
        std::lock_guard lock(mutex_);
        run = !destroying_;
    }
    if (run && ended) ended();
}

// The caller holds mutex_. Removed entries are handed back so that their events are set, and their
// calls destroyed, after it is released. End entries stay. A call already taken out by RunInbox is
// not affected and finishes normally.
void WindowWork::AbandonLocked(JobState& state, std::deque<std::shared_ptr<Entry>>& dropped) {
    state.abandoned = true;
    for (auto it = inbox_.begin(); it != inbox_.end();) {
        if ((*it)->job == &state && !(*it)->end) {
            dropped.push_back(std::move(*it));
            it = inbox_.erase(it);
        } else {
            ++it;
        }
    }
}

WindowWork::JobState* WindowWork::Find(JobId id) const {
    for (const auto& job : jobs_)
        if (job->id == id) return job.get();
    return nullptr;
}

void WindowWork::RequestStop(JobId id) {
    if (JobState* state = Find(id)) state->stop.request_stop();
}

void WindowWork::Abandon(JobId id) {
    JobState* state = Find(id);
    if (!state) return;
    std::deque<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(mutex_);
        AbandonLocked(*state, dropped);
    }
    // Outside the lock: a stop may run callbacks of the job's owner.
    state->stop.request_stop();
    for (auto& entry : dropped)
        if (entry->blocking) entry->done.Set();
}

bool WindowWork::AbandonAll() {
    std::deque<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto& job : jobs_) AbandonLocked(*job, dropped);
    }
    for (auto& job : jobs_) job->stop.request_stop();
    // After the stop request, so a job whose question is dropped already sees StopRequested() as
    // true when Ask returns. ran is still false, which makes that answer false.
    for (auto& entry : dropped)
        if (entry->blocking) entry->done.Set();
    return !jobs_.empty();
}

bool WindowWork::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    return AbandonAll();
}

void WindowWork::Reopen() {
    std::lock_guard lock(mutex_);
    if (!destroying_) closed_ = false;
}

bool WindowWork::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void WindowWork::WaitAll() {
    AbandonAll();
    // Each worker posts its end before it returns, so after this loop the ends not yet handled are
    // in the inbox.
    for (auto& job : jobs_) job->worker->Get();  // a job asks nothing more: abandoned
    std::deque<std::shared_ptr<Entry>> ends;
    {
        std::lock_guard lock(mutex_);
        for (auto it = inbox_.begin(); it != inbox_.end();) {
            if ((*it)->end) {
                ends.push_back(std::move(*it));
                it = inbox_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Run outside the lock because Ended takes mutex_ itself. A wake still queued for these
    // entries later finds them gone and does nothing.
    for (auto& entry : ends) Ended(entry->job);
}

int WindowWork::Working() const { return static_cast<int>(jobs_.size()); }

bool WindowWork::Working(JobId id) const { return Find(id) != nullptr; }

WindowWork::Progress WindowWork::ProgressOf(JobId id) const {
    const JobState* state = Find(id);
    // Relaxed order is enough: the pair is a single value and no other data is published through
    // it.
    return state ? Unpack(state->progress.load(std::memory_order_relaxed)) : Progress{};
}

}  // namespace common
