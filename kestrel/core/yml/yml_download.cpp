#include "kestrel/core/yml/yml_download.h"

#include <algorithm>
#include <cstdio>

#include "platform/concurrency/background.h"
#include "platform/files/atomic_file.h"
#include "platform/net/http_client.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

platform::NetOptions OptionsOf(const DownloadLimits& limits) {
    platform::NetOptions o;
    o.agent = std::string(kDownloadAgent);
    o.allowHttp = true;
    o.allowHttps = true;
    o.allowFtp = false;
    o.connectTimeoutSeconds = limits.connectTimeoutSeconds;
    o.stallTimeoutSeconds = limits.stallTimeoutSeconds;
    o.totalTimeoutSeconds = limits.totalTimeoutSeconds;
    o.maxBytes = limits.maxBytes;
    o.caFile = limits.caFile;
    return o;
}

// One GET into a file; true for a whole 2xx answer within the limits. `head`
// receives the body's first bytes. A stop ends it at once.
bool Get(const std::string& url, const fs::path& file, const DownloadLimits& limits, std::stop_token stop,
         platform::ConnectionShare* share, std::string* head) {
    platform::OutputFile f;
    try {
        f = platform::OutputFile::Create(file);
    } catch (const platform::FileWriteError&) {
        return false;
    }
    std::int64_t bytes = 0;
    bool writeFailed = false;
    platform::NetOptions options = OptionsOf(limits);
    options.stop = std::move(stop);
    options.share = share;
    platform::Transfer transfer(url, options);
    transfer.SetBodySink([&](std::string_view piece) {
        bytes += static_cast<std::int64_t>(piece.size());
        if (limits.maxBytes > 0 && bytes > limits.maxBytes) return false;
        if (head && head->size() < 8) head->append(piece.substr(0, 8 - head->size()));
        try {
            f.Write(piece);
        } catch (const platform::FileWriteError&) {
            writeFailed = true;
            return false;
        }
        return true;
    });
    const platform::NetResult r = transfer.Perform();
    bool closed = true;
    try {
        f.Close();
    } catch (const platform::FileWriteError&) {
        closed = false;
    }
    return r.ok && closed && !writeFailed && r.status >= 200 && r.status < 300;
}

}  // namespace

bool LooksLikePicture(std::string_view h) {
    auto starts = [&h](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
    return starts("\xFF\xD8\xFF") || starts("\x89PNG") || starts("GIF87a") || starts("GIF89a") || starts("BM");
}

bool DownloadCatalogue(const std::string& url, const fs::path& file, const DownloadLimits& limits,
                       const std::function<bool()>& poll, std::stop_token stop) {
    platform::Background<bool> download(
        [&](std::stop_token cancel) {
            try {
                return Get(url, file, limits, cancel, nullptr, nullptr);
            } catch (...) {
                return false;
            }
        },
        std::move(stop));
    while (!download.WaitFor(std::chrono::milliseconds(50))) {
        if (!download.StopRequested() && poll && !poll()) download.RequestStop();
    }
    const bool ok = download.Get() && !download.StopRequested();
    if (!ok) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return ok;
}

// ---- PictureDownloader ---------------------------------------------------------------

PictureDownloader::PictureDownloader(fs::path images, fs::path temp, DownloadLimits limits, std::stop_token stop)
    : images_(std::move(images)),
      temp_(std::move(temp)),
      limits_(std::move(limits)),
      share_(std::make_unique<platform::ConnectionShare>()),
      pool_(std::max(1, limits_.parallel)),
      jobs_(pool_, 0, std::move(stop)) {}

PictureDownloader::~PictureDownloader() = default;  // the group cancels and waits first

std::uint64_t PictureDownloader::Add(PictureJob job) {
    return jobs_.Submit(
        [this, job = std::move(job)](std::uint64_t ticket, std::stop_token stop) { Download(ticket, job, stop); });
}

bool PictureDownloader::Finished(std::uint64_t ticket) const { return jobs_.Finished(ticket); }

std::size_t PictureDownloader::Unfinished() const { return jobs_.Unfinished(); }

void PictureDownloader::WaitForAny(std::chrono::milliseconds timeout) { jobs_.WaitFor(timeout); }

void PictureDownloader::Cancel() { jobs_.Cancel(); }

int PictureDownloader::Saved() const {
    std::lock_guard lock(finishMutex_);
    return saved_;
}

int PictureDownloader::Failed() const {
    const auto dropped = static_cast<int>(jobs_.Counts().dropped);
    std::lock_guard lock(finishMutex_);
    return failed_ + dropped;
}

void PictureDownloader::Download(std::uint64_t ticket, const PictureJob& job, std::stop_token stop) {
    const fs::path temp = temp_ / ("download-" + std::to_string(ticket));
    bool ok = false;
    try {
        std::string head;
        ok = !stop.stop_requested() && Get(job.url, temp, limits_, stop, share_.get(), &head) && LooksLikePicture(head);
    } catch (...) {
        ok = false;
    }
    try {
        Finish(ticket, job, temp, ok);
    } catch (...) {
        // A picture that cannot be stored is left out like a failed download.
    }
}

void PictureDownloader::Finish(std::uint64_t ticket, const PictureJob& job, const fs::path& temp, bool ok) {
    std::error_code ec;
    std::lock_guard<std::mutex> lock(finishMutex_);
    fs::path written;
    if (ok) {
        for (const PictureFile& f : job.files) {
            // A name given again goes to the later picture in document
            // order, whichever download ends first.
            const auto it = rewritten_.find(f.name);
            if (it != rewritten_.end() && it->second > ticket) continue;
            if (f.again) rewritten_[f.name] = ticket;
            const fs::path target = images_ / f.name;
            if (written.empty()) {
                fs::rename(temp, target, ec);
                if (ec) break;
                written = target;
            } else if (fs::copy_file(written, target, fs::copy_options::overwrite_existing, ec)) {
                ++saved_;
            }
        }
        if (!written.empty()) ++saved_;
    }
    if (written.empty()) {
        fs::remove(temp, ec);
        if (!ok) ++failed_;
    }
}

}  // namespace kestrel
