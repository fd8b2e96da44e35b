// Work off the window thread, the same way in every program: a job runs on a
// worker of its own with a stop token; from there it asks the window (a call
// the window thread runs while the job waits for it), tells it things (queued
// calls), and writes its progress, which the window reads when it likes. The
// window thread runs what waits in the inbox when it is woken (the program's
// glue turns `wake` into one queued call of its event loop).
//
// Abandoning a job stops it (its stop source) and drops every call of it that
// waits in the inbox or comes later: a blocking call returns false at once
// without having run (a question is answered "no"), a queued one is lost. The
// job's end is still handed to the window thread (`ended`), so a window that
// closes learns when it may go. Closing abandons every job and refuses new
// ones until it is reopened; the destructor closes and then waits for every
// job (the program ends). Nothing here relies on the event loop releasing a waiting job.
//
// All but the job's own calls (Ask, Post, SetProgress, the token) belong to the
// window thread, the thread that made the object. A blocking call must not wait
// for its own job (WaitAll, the destruction): it would wait for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform {
template <class Result>
class Background;
}

namespace common {

class WindowWork {
public:
    using JobId = std::uint64_t;

    struct Progress {
        int position = 0;
        int maximum = 0;
    };

    struct JobState;

    // What a job sees of the window; any thread may use it while the job runs
    // (threads the job starts end before it returns).
    class Job {
    public:
        explicit Job(WindowWork& work, JobState& state) : work_(work), state_(state) {}
        std::stop_token StopToken() const;
        bool StopRequested() const { return StopToken().stop_requested(); }
        // Runs call on the window thread and waits for it; false, and call not
        // run, when the job was abandoned (the window closed) first. Called on
        // the window thread, it runs call at once.
        bool Ask(const std::function<void()>& call);
        // Hands call to the window thread without waiting; dropped once the
        // job is abandoned.
        void Post(std::function<void()> call);
        void SetProgress(int position, int maximum);
        JobId Id() const;

    private:
        WindowWork& work_;
        JobState& state_;
    };

    explicit WindowWork(std::function<void()> wake);
    // Closes, then waits for every job to end.
    ~WindowWork();
    WindowWork(const WindowWork&) = delete;
    WindowWork& operator=(const WindowWork&) = delete;

    // Starts job on a worker of its own and returns its id; 0 (nothing
    // started) once closed. The job's stop token is stop's (the caller's own
    // source, so that a job has one stop), or a source of the job's own.
    // ended runs on the window thread after the job has returned (or thrown:
    // a job reports its own failures; what escapes it is dropped), also when
    // it was abandoned.
    JobId Start(std::function<void(Job&)> job, std::function<void()> ended = {}, std::stop_source stop = {});

    // Runs what waits in the inbox, in the order it came (window thread). A
    // call may run an event loop of its own (a box), in which the inbox is
    // run again.
    void RunInbox();

    // Asks the job to stop; its calls still go through.
    void RequestStop(JobId id);
    // Stops the job and drops its waiting and later calls.
    void Abandon(JobId id);
    // Abandons every job; true while some job has not yet ended.
    bool AbandonAll();
    // As AbandonAll, and no job starts until Reopen.
    bool Close();
    bool Closed() const;
    // Jobs may start again (the window that closed is shown again).
    void Reopen();
    // Abandons every job, waits for each to end and runs their ends (window
    // thread).
    void WaitAll();

    // Jobs started whose end the window thread has not yet run.
    int Working() const;
    bool Working(JobId id) const;
    // The job's last progress (window thread; none for a job gone).
    Progress ProgressOf(JobId id) const;

private:
    friend class Job;
    struct Entry;

    bool Ask(JobState& state, const std::function<void()>& call);
    void Post(JobState* state, std::function<void()> call, bool end);
    void AbandonLocked(JobState& state, std::deque<std::shared_ptr<Entry>>& dropped);
    void Ended(JobState* state);
    JobState* Find(JobId id) const;

    const std::function<void()> wake_;
    const std::thread::id windowThread_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Entry>> inbox_;
    bool wakePending_ = false;
    bool closed_ = false;
    bool destroying_ = false;
    JobId next_ = 1;
    std::list<std::unique_ptr<JobState>> jobs_;  // window thread only
};

}  // namespace common
