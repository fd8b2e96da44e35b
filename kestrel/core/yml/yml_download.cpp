#include "kestrel/core/yml/yml_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <future>
#include <memory>

#include "platform/net/http_client.h"
#include "platform/files/atomic_file.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

int OnTransferInfo(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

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
// receives the body's first bytes.
bool Get(const std::string& url, const fs::path& file, const DownloadLimits& limits, std::atomic<bool>& cancel,
         void* share, std::string* head) {
    platform::OutputFile f;
    try {
        f = platform::OutputFile::Create(file);
    } catch (const platform::FileWriteError&) {
        return false;
    }
    std::int64_t bytes = 0;
    bool writeFailed = false;
    platform::Transfer transfer(url, OptionsOf(limits));
    if (CURL* h = transfer.handle()) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancel);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (share) curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(share));
    }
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
                       const std::function<bool()>& poll) {
    std::atomic<bool> cancel{false};
    std::future<bool> done = std::async(std::launch::async, [&] {
        try {
            return Get(url, file, limits, cancel, nullptr, nullptr);
        } catch (...) {
            return false;
        }
    });
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (!cancel && poll && !poll()) cancel = true;
    }
    const bool ok = done.get() && !cancel;
    if (!ok) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return ok;
}

// ---- PictureDownloader ---------------------------------------------------------------

PictureDownloader::PictureDownloader(fs::path images, fs::path temp, DownloadLimits limits)
    : images_(std::move(images)), temp_(std::move(temp)), limits_(std::move(limits)) {
    platform::InitNetwork();
    if (CURLSH* share = curl_share_init()) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
            static_cast<PictureDownloader*>(self)->shareLocks_[static_cast<unsigned>(data) % 8].lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* self) {
            static_cast<PictureDownloader*>(self)->shareLocks_[static_cast<unsigned>(data) % 8].unlock();
        });
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        share_ = share;
    }
    const int n = std::max(1, limits_.parallel);
    for (int i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

PictureDownloader::~PictureDownloader() {
    Cancel();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

std::uint64_t PictureDownloader::Add(PictureJob job) {
    std::uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = nextTicket_++;
        queue_.push_back({ticket, std::move(job)});
    }
    wake_.notify_one();
    return ticket;
}

bool PictureDownloader::Finished(std::uint64_t ticket) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticket < finishedBelow_ || finishedAbove_.count(ticket) > 0;
}

std::size_t PictureDownloader::Unfinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + working_;
}

void PictureDownloader::WaitForAny(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() && working_ == 0) return;
    ended_.wait_for(lock, timeout);
}

void PictureDownloader::Cancel() {
    std::deque<Queued> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
        dropped.swap(queue_);
    }
    for (const Queued& q : dropped) Finish(q.ticket, q.job, {}, false);
    ended_.notify_all();
}

void PictureDownloader::Work() {
    for (;;) {
        Queued q;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            q = std::move(queue_.front());
            queue_.pop_front();
            ++working_;
        }
        const fs::path temp = temp_ / ("download-" + std::to_string(q.ticket));
        bool ok = false;
        try {
            ok = !cancel_ && Fetch(q.job.url, temp);
        } catch (...) {
            ok = false;
        }
        try {
            Finish(q.ticket, q.job, temp, ok);
        } catch (...) {
            // A picture that cannot be stored is left out like a failed download.
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --working_;
        }
        ended_.notify_all();
    }
}

bool PictureDownloader::Fetch(const std::string& url, const fs::path& temp) {
    std::string head;
    return Get(url, temp, limits_, cancel_, share_, &head) && LooksLikePicture(head);
}

void PictureDownloader::Finish(std::uint64_t ticket, const PictureJob& job, const fs::path& temp, bool ok) {
    std::error_code ec;
    {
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
            if (!temp.empty()) fs::remove(temp, ec);
            if (!ok) ++failed_;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (ticket == finishedBelow_) {
        ++finishedBelow_;
        while (!finishedAbove_.empty() && *finishedAbove_.begin() == finishedBelow_) {
            finishedAbove_.erase(finishedAbove_.begin());
            ++finishedBelow_;
        }
    } else {
        finishedAbove_.insert(ticket);
    }
}

}  // namespace kestrel
