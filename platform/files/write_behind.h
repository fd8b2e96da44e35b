// Files written behind the caller's back: a worker thread creates each file,
// writes the bytes handed over and closes it, in the order given, while the
// caller goes on making the next bytes. The first failure is kept; the worker
// then skips everything up to the next Abandon, and the caller gets the error
// at its next call (Wait always reports it).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/channel.h"
#include "platform/files/atomic_file.h"

namespace platform {

class WriteBehind {
public:
    // At most `maxQueued` bytes wait for the worker: a caller that gets ahead
    // waits, so memory stays flat however big the files.
    explicit WriteBehind(FileAccess access = FileAccess::Shared, std::size_t maxQueued = std::size_t{4} << 20);
    // Gives up whatever is not written yet; an open file is closed without a
    // word (the files made so far stay, as they are, for the owner to remove).
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Starts a new file (created, or emptied when it exists) after the open
    // one is closed. Throws FileWriteError for an earlier failure.
    void Create(std::filesystem::path path);
    // Starts a new file as Create does, under `path` when nothing of that
    // name exists (created exclusively, so no file there is ever emptied),
    // else under `otherwise` (created or emptied). `created` is called on the
    // writer's thread once the file is there, with true when it has `path`.
    void CreateNew(std::filesystem::path path, std::filesystem::path otherwise, std::function<void(bool own)> created);
    // Appends bytes to the file last started. Throws FileWriteError for an
    // earlier failure.
    void Write(std::string bytes);
    // Closes the file last started once its bytes are written.
    void Close();
    // Returns when everything handed over is done. Throws FileWriteError for
    // the first failure (creating: FileWriteError::creating()).
    void Wait();
    // Drops what is not written yet, closes the open file without a word and
    // forgets a failure; returns when the worker has done so.
    void Abandon();

private:
    struct Job {
        std::filesystem::path create;  // start this file first, when not empty
        std::filesystem::path createOtherwise;  // when `create` exists: start this one (CreateNew)
        std::function<void(bool own)> created;
        std::string bytes;
        bool close = false;
        bool abandon = false;
    };

    void ThrowIfFailed();
    void Submit();    // next_ joins the jobs to hand over
    void HandOver();  // the jobs go to the worker
    void Run();
    void Do(Job& job, OutputFile& file);

    FileAccess access_;
    static constexpr std::size_t kHandOverBytes = std::size_t{256} << 10;
    Job next_;  // what the caller handed over since the last submission
    std::vector<Job> pending_;  // jobs not yet handed to the worker
    std::size_t pendingBytes_ = 0;

    // Jobs on their way to the worker, a hand-over at a time, weighed by
    // their bytes.
    Channel<std::vector<Job>> jobs_;
    std::mutex failureMutex_;
    std::optional<FileWriteError> failure_;
    std::atomic<bool> failed_{false};  // failure_ is set: the caller's cheap check
    std::atomic<bool> dropping_{false};  // given up: the worker skips up to the abandon job
    std::thread worker_;  // started by the first job
};

}  // namespace platform
