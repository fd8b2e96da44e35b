// The downloads of a YML reading: the catalogue itself, and the offers'
// pictures, several at once on worker threads over shared connections. Only
// http and https; every answer but a whole 2xx one is a failure; a picture
// must be one (JPEG, PNG, GIF or BMP) and stay within a size and a time limit.
// Nothing here puts an address into a message: the catalogue's address may
// carry the store's password.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrel/core/yml/yml_pictures.h"

namespace kestrel {

// The agent string of the wizard's downloads.
inline constexpr std::string_view kDownloadAgent = "OrvalisSQLFiles";

struct DownloadLimits {
    int parallel = 4;                  // downloads at once
    long connectTimeoutSeconds = 20;
    long stallTimeoutSeconds = 30;     // less than a byte a second this long ends it
    long totalTimeoutSeconds = 120;    // per picture; 0 for none (the catalogue)
    std::int64_t maxBytes = 32 << 20;  // per picture; 0 for none (the catalogue)
    std::string caFile;                // certificates to trust instead of the system's (tests)
};

// The first bytes of a JPEG, PNG, GIF or BMP picture.
bool LooksLikePicture(std::string_view head);

// Fetches the catalogue at url into file on a worker thread. `poll` is called
// about every 50 ms meanwhile (the window's events run there) and answers false
// to cancel. True when a whole 2xx answer was saved; otherwise the file is
// removed.
bool DownloadCatalogue(const std::string& url, const std::filesystem::path& file, const DownloadLimits& limits,
                       const std::function<bool()>& poll);

// The picture downloads of one reading. Each job's body goes to a temporary
// file in `temp` and, once it proved to be a picture, is renamed to its first
// name in `images` and copied to its other names. A job that fails leaves no
// file in `images`.
class PictureDownloader {
public:
    PictureDownloader(std::filesystem::path images, std::filesystem::path temp, DownloadLimits limits = {});
    ~PictureDownloader();  // cancels what is left and waits for the workers
    PictureDownloader(const PictureDownloader&) = delete;
    PictureDownloader& operator=(const PictureDownloader&) = delete;

    // Queues a job; answers its ticket (1, 2, ... in the order given).
    std::uint64_t Add(PictureJob job);
    // The job has ended (saved or failed).
    bool Finished(std::uint64_t ticket) const;
    // Jobs queued or working.
    std::size_t Unfinished() const;
    // Waits until a job ends or the time passed.
    void WaitForAny(std::chrono::milliseconds timeout);
    // Drops the queued jobs and stops the working ones at their next piece.
    void Cancel();

    int Saved() const { return saved_; }    // files saved
    int Failed() const { return failed_; }  // jobs that failed

private:
    struct Queued {
        std::uint64_t ticket;
        PictureJob job;
    };
    void Work();
    bool Fetch(const std::string& url, const std::filesystem::path& temp);
    void Finish(std::uint64_t ticket, const PictureJob& job, const std::filesystem::path& temp, bool ok);

    std::filesystem::path images_;
    std::filesystem::path temp_;
    DownloadLimits limits_;
    void* share_ = nullptr;  // libcurl's shared connection cache
    std::mutex shareLocks_[8];

    mutable std::mutex mutex_;
    std::condition_variable wake_;   // workers: a job is queued, or stop
    std::condition_variable ended_;  // callers: a job ended
    std::deque<Queued> queue_;
    std::uint64_t nextTicket_ = 1;
    std::uint64_t finishedBelow_ = 1;          // every ticket below this has ended
    std::set<std::uint64_t> finishedAbove_;    // ended tickets at or above it
    std::size_t working_ = 0;
    std::atomic<bool> cancel_{false};
    bool stop_ = false;
    std::mutex finishMutex_;                   // renames and copies, one at a time
    std::unordered_map<std::string, std::uint64_t> rewritten_;  // name given again -> ticket that wrote it
    std::atomic<int> saved_{0};
    std::atomic<int> failed_{0};
    std::vector<std::thread> workers_;
};

}  // namespace kestrel
