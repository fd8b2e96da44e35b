/*
 * Fetches URLs into files within size and time limits and sorts each result into one of a few
 * endings. The catalogue and the pictures share Get: the first runs on a background thread while
 * the caller polls, the others as jobs of a pool. A picture goes from Add to Download, which fills
 * a temporary file, and on to Finish, which gives it its names. Tickets carry the document order
 * along, since downloads can end in another order.
 */
#include "kestrel/core/yml/yml_download.h"

#include <algorithm>
#include <cstdio>

#include "common/error_text.h"
#include "platform/concurrency/background.h"
#include "platform/files/atomic_file.h"
#include "platform/net/http_client.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// catalogueMaxBytes is not read here: a catalogue's limit has to arrive in maxBytes.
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

// One GET into a file, within limits.maxBytes; `head` receives the body's
// first bytes. A stop ends it at once. A file that was begun is left for the
// caller (a picture's temporary file, the catalogue).
CatalogueDownload Get(const std::string& url, const fs::path& file, const DownloadLimits& limits,
                      std::stop_token stop, platform::ConnectionShare* share, std::string* head) {
    CatalogueDownload out;
    platform::OutputFile f;
    try {
        f = platform::OutputFile::Create(file);
    } catch (const platform::FileWriteError& e) {
        out.end = CatalogueDownload::End::NotSaved;
        out.error = common::ErrorText(e);
        return out;
    }
    std::int64_t bytes = 0;
    bool tooLarge = false;
    std::string writeError;
    platform::NetOptions options = OptionsOf(limits);
    options.stop = std::move(stop);
    options.share = share;
    platform::Transfer transfer(url, options);
    transfer.SetBodySink([&](std::string_view piece) {
        bytes += static_cast<std::int64_t>(piece.size());
        // The piece is counted before it is written: with maxBytes 10 and pieces of 6 and 5, the
        // second makes 11 and is refused, while exactly 10 passes.
        if (limits.maxBytes > 0 && bytes > limits.maxBytes) {
            tooLarge = true;
            return false;
        }
        // A piece can be shorter than a signature, so the head is gathered across pieces: 3 bytes,
        // then 20, give 3 + 5 = 8. The longest signature tested has 6.
        if (head && head->size() < 8) head->append(piece.substr(0, 8 - head->size()));
        try {
            f.Write(piece);
        } catch (const platform::FileWriteError& e) {
            writeError = common::ErrorText(e);
            return false;
        }
        return true;
    });
    const platform::NetResult r = transfer.Perform();
    try {
        f.Close();
    } catch (const platform::FileWriteError& e) {
        if (writeError.empty()) writeError = common::ErrorText(e);
    }
    // A stop or a refusing sink also cuts the transfer short, so these causes are tested before
    // r.ok. An answer such as 404 matches no branch and keeps the default Failed.
    if (r.stopped) {
        out.end = CatalogueDownload::End::Stopped;
    } else if (tooLarge || r.code == CURLE_FILESIZE_EXCEEDED) {
        out.end = CatalogueDownload::End::TooLarge;
    } else if (!writeError.empty()) {
        out.end = CatalogueDownload::End::NotSaved;
        out.error = writeError;
    } else if (r.ok && r.status >= 200 && r.status < 300) {
        out.end = CatalogueDownload::End::Saved;
    }
    return out;
}

}  // namespace

// A head shorter than a signature compares unequal, so an empty body is no picture. Nothing past
// the signature is checked.
bool LooksLikePicture(std::string_view h) {
    auto starts = [&h](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
    return starts("\xFF\xD8\xFF") || starts("\x89PNG") || starts("GIF87a") || starts("GIF89a") || starts("BM");
}

CatalogueDownload DownloadCatalogue(const std::string& url, const fs::path& file, const DownloadLimits& limits,
                                    const std::function<bool()>& poll, std::stop_token stop) {
    // The task borrows url, file and limits by reference, so they must outlive it; the loop below
    // waits for its end. An exception in it becomes a default result, which means Failed.
    platform::Background<CatalogueDownload> download(
        [&](std::stop_token cancel) {
            try {
                return Get(url, file, limits, cancel, nullptr, nullptr);
            } catch (...) {
                return CatalogueDownload{};
            }
        },
        std::move(stop));
    while (!download.WaitFor(std::chrono::milliseconds(50))) {
        if (!download.StopRequested() && poll && !poll()) download.RequestStop();
    }
    CatalogueDownload result = download.Get();
    // A stop outranks even a download that had just been saved, so that file is removed below as
    // well.
    if (download.StopRequested()) result.end = CatalogueDownload::End::Stopped;
    if (!result.Ok()) {
        // Only a file of ours: never what stands in its way (a folder, a
        // link, a device).
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(file, ignored))) fs::remove(file, ignored);
    }
    return result;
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
    // failed_ counts jobs whose Download ran; those the group dropped are added from its own
    // count.
    const auto dropped = static_cast<int>(jobs_.Counts().dropped);
    std::lock_guard lock(finishMutex_);
    return failed_ + dropped;
}

void PictureDownloader::Download(std::uint64_t ticket, const PictureJob& job, std::stop_token stop) {
    const fs::path temp = temp_ / ("download-" + std::to_string(ticket));
    bool ok = false;
    try {
        std::string head;
        // The head is judged only after a whole answer, and a job already stopped sends no request
        // but still reaches Finish as failed.
        ok = !stop.stop_requested() && Get(job.url, temp, limits_, stop, share_.get(), &head).Ok() &&
             LooksLikePicture(head);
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
            // If ticket 9 rewrote a name before ticket 5 ended, 9 > 5 and ticket 5 leaves that
            // name alone.
            if (it != rewritten_.end() && it->second > ticket) continue;
            if (f.again) rewritten_[f.name] = ticket;
            const fs::path target = images_ / f.name;
            if (written.empty()) {
                // The rename uses up the temporary file, so further names are copied from the
                // first target. It works only within one file system, which temp_ and images_
                // therefore have to share.
                fs::rename(temp, target, ec);
                if (ec) break;
                written = target;
            } else if (fs::copy_file(written, target, fs::copy_options::overwrite_existing, ec)) {
                ++saved_;
            }
        }
        if (!written.empty()) ++saved_;
    }
    // A picture whose names all went to later tickets also ends here; ok is still true, so it does
    // not count as failed.
    if (written.empty()) {
        fs::remove(temp, ec);
        if (!ok) ++failed_;
    }
}

}  // namespace kestrel
