// The downloads of a YML reading: the catalogue itself, and the offers'
// pictures, several at once on worker threads over shared connections. Only
// http and https; every answer but a whole 2xx one is a failure; a picture
// must be one (JPEG, PNG, GIF or BMP) and stay within a size and a time limit.
// Nothing here puts an address into a message: the catalogue's address may
// carry the store's password.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kestrel/core/yml/yml_pictures.h"
#include "platform/concurrency/job_pool.h"

namespace platform {
class ConnectionShare;
}

namespace kestrel {

// The agent string of the wizard's downloads.
inline constexpr std::string_view kDownloadAgent = "OrvalisSQLFiles";

struct DownloadLimits {
    int parallel = 4;                  // downloads at once
    long connectTimeoutSeconds = 20;
    long stallTimeoutSeconds = 30;     // less than a byte a second this long ends it
    long totalTimeoutSeconds = 120;    // per picture; 0 for none (the catalogue)
    std::int64_t maxBytes = 32 << 20;  // per picture; 0 for none
    std::int64_t catalogueMaxBytes = std::int64_t{4} << 30;  // the catalogue
    std::string caFile;                // certificates to trust instead of the system's (tests)
};

// How a catalogue download ended.
struct CatalogueDownload {
    enum class End {
        Saved,     // a whole 2xx answer is in the file
        Failed,    // no answer, or not a whole 2xx one
        TooLarge,  // more than the limit (maxBytes of the call)
        NotSaved,  // the file could not be written: `error` says why
        Stopped,   // cancelled or stopped
    };
    End end = End::Failed;
    std::string error;  // for NotSaved: the file, the step and the system's reason, in Russian
    bool Ok() const { return end == End::Saved; }
};

// The first bytes of a JPEG, PNG, GIF or BMP picture.
bool LooksLikePicture(std::string_view head);

// Fetches the catalogue at url into file on a thread of its own, at most
// limits.maxBytes of it (0: no limit). `poll` is called about every 50 ms
// meanwhile (the run's status moves there) and answers false to cancel; a
// stop through `stop` cancels as well, and either ends the transfer at once.
// Unless a whole 2xx answer was saved, what was written of the file is
// removed.
CatalogueDownload DownloadCatalogue(const std::string& url, const std::filesystem::path& file,
                                    const DownloadLimits& limits, const std::function<bool()>& poll,
                                    std::stop_token stop = {});

// The picture downloads of one reading, `limits.parallel` at once on threads
// of their own over shared connections. Each job's body goes to a temporary
// file in `temp` and, once it proved to be a picture, is renamed to its first
// name in `images` and copied to its other names. A job that fails leaves no
// file in `images`. A stop through `stop` cancels what is left.
class PictureDownloader {
public:
    PictureDownloader(std::filesystem::path images, std::filesystem::path temp, DownloadLimits limits = {},
                      std::stop_token stop = {});
    ~PictureDownloader();  // cancels what is left and waits for the downloads going on
    PictureDownloader(const PictureDownloader&) = delete;
    PictureDownloader& operator=(const PictureDownloader&) = delete;

    // Queues a job; answers its ticket (1, 2, ... in the order given).
    std::uint64_t Add(PictureJob job);
    // The job has ended (saved, failed or cancelled).
    bool Finished(std::uint64_t ticket) const;
    // Jobs queued or working.
    std::size_t Unfinished() const;
    // Waits until a job ends or the time passed.
    void WaitForAny(std::chrono::milliseconds timeout);
    // Drops the queued jobs and stops the working ones at once.
    void Cancel();

    int Saved() const;   // files saved
    int Failed() const;  // jobs that failed or were cancelled

private:
    void Download(std::uint64_t ticket, const PictureJob& job, std::stop_token stop);
    void Finish(std::uint64_t ticket, const PictureJob& job, const std::filesystem::path& temp, bool ok);

    std::filesystem::path images_;
    std::filesystem::path temp_;
    DownloadLimits limits_;
    std::unique_ptr<platform::ConnectionShare> share_;  // the connections the downloads keep

    mutable std::mutex finishMutex_;  // renames and copies, one at a time; guards what follows
    std::unordered_map<std::string, std::uint64_t> rewritten_;  // name given again -> ticket that wrote it
    int saved_ = 0;
    int failed_ = 0;

    platform::JobPool pool_;    // the reading's download threads
    platform::JobGroup jobs_;   // last: ends before the rest goes
};

}  // namespace kestrel
