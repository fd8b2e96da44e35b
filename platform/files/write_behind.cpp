#include "platform/files/write_behind.h"

#include <utility>

namespace platform {

WriteBehind::WriteBehind(FileAccess access, std::size_t maxQueued) : access_(access), jobs_(maxQueued) {}

WriteBehind::~WriteBehind() {
    dropping_.store(true, std::memory_order_release);
    jobs_.Clear();
    jobs_.Close();
    if (worker_.joinable()) worker_.join();
}

void WriteBehind::ThrowIfFailed() {
    if (!failed_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(failureMutex_);
    throw *failure_;
}

void WriteBehind::Create(std::filesystem::path path) {
    ThrowIfFailed();
    Submit();
    next_.create = std::move(path);
}

void WriteBehind::CreateNew(std::filesystem::path path, std::filesystem::path otherwise,
                            std::function<void(bool own)> created) {
    ThrowIfFailed();
    Submit();
    next_.create = std::move(path);
    next_.createOtherwise = std::move(otherwise);
    next_.created = std::move(created);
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
    jobs_.WaitDone();
    std::lock_guard lock(failureMutex_);
    if (failure_) throw *failure_;
}

void WriteBehind::Abandon() {
    next_ = Job{};
    pending_.clear();
    pendingBytes_ = 0;
    if (!worker_.joinable()) return;  // nothing was ever handed over
    dropping_.store(true, std::memory_order_release);
    jobs_.Clear();
    Job job;
    job.abandon = true;
    std::vector<Job> abandon;
    abandon.push_back(std::move(job));
    jobs_.Push(std::move(abandon), {}, 0);
    jobs_.WaitDone();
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
    // Waits while more than the bound is on its way (more than the bound
    // still goes when nothing else waits).
    const std::size_t bytes = std::exchange(pendingBytes_, 0);
    jobs_.Push(std::exchange(pending_, {}), {}, bytes);
}

void WriteBehind::Do(Job& job, OutputFile& file) {
    if (!job.create.empty()) {
        file.Close();
        if (job.createOtherwise.empty()) {
            file = OutputFile::Create(job.create, access_);
        } else {
            file = OutputFile::CreateNewOr(job.create, job.createOtherwise, access_);
            if (job.created) job.created(file.Path() == job.create);
        }
    }
    if (!job.bytes.empty()) file.Write(job.bytes);
    if (job.close) file.Close();
}

void WriteBehind::Run() {
    OutputFile file;          // the file being written; closed silently when the worker ends
    bool skipping = false;    // a job failed: nothing more until the next abandon
    while (std::optional<std::vector<Job>> handed = jobs_.Pop()) {
        for (Job& job : *handed) {
            if (job.abandon) {
                {
                    std::lock_guard lock(failureMutex_);
                    failure_.reset();
                    failed_.store(false, std::memory_order_release);
                }
                file.Abandon();
                skipping = false;
                dropping_.store(false, std::memory_order_release);
            } else if (!skipping && !dropping_.load(std::memory_order_acquire)) {
                try {
                    Do(job, file);
                } catch (const FileWriteError& e) {
                    file.Abandon();
                    skipping = true;
                    std::lock_guard lock(failureMutex_);
                    failure_ = e;
                    failed_.store(true, std::memory_order_release);
                }
            }
            job = Job{};  // its bytes freed as soon as written
        }
        handed.reset();
        jobs_.Done();
    }
}

}  // namespace platform
