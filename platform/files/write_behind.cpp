#include "platform/files/write_behind.h"

#include <utility>

namespace platform {

WriteBehind::WriteBehind(FileAccess access, std::size_t maxQueued)
    : access_(access), maxQueued_(maxQueued) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
        queued_ = 0;
    }
    work_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void WriteBehind::ThrowIfFailed() {
    if (!failed_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    throw *failure_;
}

void WriteBehind::Create(std::filesystem::path path) {
    ThrowIfFailed();
    Submit();
    next_.create = std::move(path);
}

void WriteBehind::Write(std::string bytes) {
    ThrowIfFailed();
    if (bytes.empty()) return;
    // Bytes for a file are handed over together with its start and its close
    // where they come in that order: one job a small file.
    if (!next_.bytes.empty() || next_.close) Submit();
    next_.bytes = std::move(bytes);
}

void WriteBehind::Close() {
    next_.close = true;
    Submit();
}

void WriteBehind::Wait() {
    Submit();
    HandOver();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    if (failure_) throw *failure_;
}

void WriteBehind::Abandon() {
    next_ = Job{};
    pending_.clear();
    pendingBytes_ = 0;
    if (!worker_.joinable()) return;  // nothing was ever handed over
    std::unique_lock lock(mutex_);
    jobs_.clear();
    queued_ = 0;
    Job job;
    job.abandon = true;
    jobs_.push_back(std::move(job));
    work_.notify_one();
    done_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void WriteBehind::Submit() {
    if (next_.create.empty() && next_.bytes.empty() && !next_.close) return;
    pendingBytes_ += next_.bytes.size();
    pending_.push_back(std::exchange(next_, Job{}));
    // Small files go over several at a time: each handing over may wake the
    // worker, which costs the caller more than the file's bytes.
    if (pendingBytes_ >= kHandOverBytes) HandOver();
}

void WriteBehind::HandOver() {
    if (pending_.empty()) return;
    // The thread starts with the first job: many owners never write.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    // More than the bound still goes when nothing else waits.
    done_.wait(lock, [&] { return failure_ || queued_ == 0 || queued_ + pendingBytes_ <= maxQueued_; });
    queued_ += pendingBytes_;
    for (Job& job : pending_) jobs_.push_back(std::move(job));
    pending_.clear();
    pendingBytes_ = 0;
    work_.notify_one();
}

void WriteBehind::Do(Job& job, OutputFile& file) {
    if (!job.create.empty()) {
        file.Close();
        file = OutputFile::Create(job.create, access_);
    }
    if (!job.bytes.empty()) file.Write(job.bytes);
    if (job.close) file.Close();
}

void WriteBehind::Run() {
    OutputFile file;          // the file being written; closed silently when the worker ends
    bool skipping = false;    // a job failed: nothing more until the next abandon
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        queued_ -= job.bytes.size();
        busy_ = true;
        if (job.abandon) {
            failure_.reset();
            failed_.store(false, std::memory_order_release);
        }
        done_.notify_all();  // room for the caller
        lock.unlock();
        if (job.abandon) {
            file.Abandon();
            skipping = false;
        } else if (!skipping) {
            try {
                Do(job, file);
            } catch (const FileWriteError& e) {
                file.Abandon();
                skipping = true;
                std::lock_guard failed(mutex_);
                failure_ = e;
                failed_.store(true, std::memory_order_release);
            }
        }
        job = Job{};  // its bytes freed outside the lock
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace platform
