#include "tamarind/core/template_copy.h"

#include "platform/files/folders.h"
#include "tamarind/core/file_ops.h"
#include "tamarind/core/file_pool.h"
#include "tamarind/core/road_error.h"
#include "tamarind/core/text_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace tamarind {

namespace fs = std::filesystem;

namespace {

// Files one job of the pool copies: enough that a job's start and end are
// small beside its work, few enough that the workers share the tree evenly.
constexpr std::size_t kFilesPerJob = 32;
// Jobs queued or running at most, a worker: beyond it the walk waits, so the
// queue stays short and a stop drops little.
constexpr std::size_t kJobsAheadPerWorker = 4;

// One file entry of the walk: copies it (or counts it done), asking the stop
// hook first; false when the copy failed.
using CopyFile = std::function<bool(const fs::path& from, fs::path to)>;

// One file entry, on whichever thread copies it.
bool CopyEntry(const fs::path& from, const fs::path& to, bool overwrite, const BeforeEachFile& beforeEachFile) {
    if (beforeEachFile) beforeEachFile();
    if (!overwrite && ::access(to.c_str(), F_OK) == 0) return true;
    return CopyRegularFile(from, to);
}

// The tree walk: entries are met in name order on the caller's thread, which
// makes the folders (asking beforeEachFile before each folder and each entry
// it skips) and hands the files to copyFile.
bool CopyLevel(const fs::path& source, const fs::path& target, bool stopOnFailure,
               const BeforeEachFile& beforeEachFile, std::vector<std::string>* skipped, const CopyFile& copyFile) {
    std::vector<platform::FolderEntry> entries;
    try {
        entries = platform::ListFolderEntriesSorted(source);
    } catch (const platform::FolderError&) {
        return false;
    }
    bool result = true;
    for (const auto& entry : entries) {
        const fs::path from = source / entry.name;
        fs::path to = target / entry.name;
        if (entry.kind == platform::FolderEntry::Kind::File) {
            if (copyFile(from, std::move(to))) continue;
            result = false;
            if (stopOnFailure) break;
            continue;
        }
        if (beforeEachFile) beforeEachFile();
        if (entry.kind != platform::FolderEntry::Kind::Folder) {
            if (skipped) skipped->push_back(from.string());
            continue;
        }
        if ((::mkdir(to.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(to))) &&
            CopyLevel(from, to, stopOnFailure, beforeEachFile, skipped, copyFile))
            continue;
        result = false;
        if (stopOnFailure) break;
    }
    return result;
}

// The files of a walk copied by the pool's workers, a batch a job, while the
// walk goes on. A stop (what the hook throws before a file) ends the job that
// met it and drops the jobs not begun; the others end before their next
// file, since the hook throws again. The group is abandoned (cancelled, and
// its running jobs waited for) when this object goes, so no copy outlives
// the walk.
class ParallelCopy {
public:
    ParallelCopy(platform::JobPool& pool, bool overwrite, SharedStopCheck& stopCheck)
        : overwrite_(overwrite),
          stopCheck_(stopCheck),
          jobsAhead_(kJobsAheadPerWorker * static_cast<std::size_t>(pool.Workers())),
          group_(pool) {}

    // Throws what a job threw (a stop).
    void Add(const fs::path& from, fs::path to) {
        batch_.emplace_back(from, std::move(to));
        if (batch_.size() == kFilesPerJob) Submit();
    }

    // Waits for every copy; false when one failed. Throws what a job threw.
    bool Finish() {
        Submit();
        group_.Wait();
        group_.ThrowIfFailed();
        return !failed_.load();
    }

private:
    void Submit() {
        if (batch_.empty()) return;
        while (group_.Unfinished() >= jobsAhead_) group_.WaitFor(std::chrono::milliseconds(50));
        group_.Submit([this, files = std::move(batch_)](std::uint64_t, std::stop_token stop) {
            const BeforeEachFile check = [this] { stopCheck_(); };
            for (const auto& [from, to] : files) {
                if (stop.stop_requested()) return;
                if (!CopyEntry(from, to, overwrite_, check)) failed_ = true;
            }
        });
        batch_.clear();
    }

    const bool overwrite_;
    SharedStopCheck& stopCheck_;
    const std::size_t jobsAhead_;
    std::vector<std::pair<fs::path, fs::path>> batch_;
    std::atomic<bool> failed_{false};
    platform::JobGroup group_;  // last: abandoned before the rest goes
};

}  // namespace

bool CopyFolder(const fs::path& source, const fs::path& target, bool stopOnFailure, bool overwrite,
                const BeforeEachFile& beforeEachFile, std::vector<std::string>* skipped) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) return false;
    if (stopOnFailure) {
        // The walk ends at the first entry that fails, so each file is copied
        // before the next entry is looked at.
        return CopyLevel(source, target, true, beforeEachFile, skipped,
                         [&](const fs::path& from, const fs::path& to) {
                             return CopyEntry(from, to, overwrite, beforeEachFile);
                         });
    }
    // Files are copied by the pool while the walk goes on; whether one failed
    // is known once all are done.
    SharedStopCheck stopCheck(beforeEachFile);
    const BeforeEachFile check = [&stopCheck] { stopCheck(); };
    ParallelCopy copies(FilePool(), overwrite, stopCheck);
    const bool walked = CopyLevel(source, target, false, check, skipped, [&copies](const fs::path& from, fs::path to) {
        copies.Add(from, std::move(to));
        return true;
    });
    return copies.Finish() && walked;
}

bool SameFileContent(const fs::path& fileA, const fs::path& fileB) {
    struct stat a {}, b {};
    if (::stat(fileA.c_str(), &a) == 0 && ::stat(fileB.c_str(), &b) == 0 && a.st_size != b.st_size) return false;
    return ReadWholeFile(fileA) == ReadWholeFile(fileB);
}

void AppendTextFile(const fs::path& source, const fs::path& target, const BeforeEachFile& beforeEachFile) {
    const std::vector<std::string> lines = LoadLines(source);
    std::string text;
    for (const auto& line : lines) {
        if (beforeEachFile) beforeEachFile();
        text += line;
        text += "\r\n";
    }
    // The lines go in with one write at the end, so a stop before leaves the target whole.
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw RoadError("Не удалось дописать файл " + Quoted(target) + ": " + FailureReason(errno));
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw RoadError("Не удалось дописать файл " + Quoted(target) + ": " + FailureReason(err));
}

fs::path FindFileInTree(const fs::path& root, const std::string& name) {
    std::vector<platform::FolderEntry> entries;
    try {
        entries = platform::ListFolderEntriesSorted(root);
    } catch (const platform::FolderError&) {
        return {};
    }
    for (const auto& entry : entries)
        if (entry.kind == platform::FolderEntry::Kind::File && EqualsAsciiNoCase(entry.name, name))
            return root / entry.name;
    for (const auto& entry : entries) {
        if (entry.kind != platform::FolderEntry::Kind::Folder) continue;
        fs::path found = FindFileInTree(root / entry.name, name);
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace tamarind
