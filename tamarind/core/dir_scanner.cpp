/*
 * Walks a folder tree depth first, reading and sorting each folder's entries in full before
 * handling the first of them. ScanFolderTree prepares a fresh mask and count, then ScanFolderLevel
 * calls itself for sub-folders and reports through the event handlers. A false result breaks the
 * loop of every level above it, which is how an abort ends the whole scan. TDirectoryScanner adds
 * no walking of its own: its constructor installs handlers that store the paths.
 */
#include "tamarind/core/dir_scanner.h"

#include "platform/files/folders.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace tamarind {

// The mask, compiled when the first file name is tried: an invalid mask then
// ends the scan like any other error inside it.
class TCustomDirectoryScanner::Pattern {
public:
    explicit Pattern(std::string mask) : mask_(std::move(mask)) {}
    ~Pattern() {
        if (data_) pcre2_match_data_free(data_);
        if (code_) pcre2_code_free(code_);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool Matches(const std::string& name) {
        if (!code_) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            // PCRE2_MATCH_INVALID_UTF lets names that are not valid UTF-8 be tried too. Without it
            // such a name would give a negative code other than "no match" and end the scan
            // through the throw below.
            code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mask_.data()), mask_.size(),
                                  PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
            if (!code_) throw std::runtime_error("invalid mask");
            data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        }
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data_, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) throw std::runtime_error("mask match failed");
        return true;
    }

private:
    std::string mask_;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

TCustomDirectoryScanner::TCustomDirectoryScanner() = default;
// Defined here because unique_ptr can only delete a Pattern where that class is complete.
TCustomDirectoryScanner::~TCustomDirectoryScanner() = default;

bool TCustomDirectoryScanner::Accepts(const std::string& name) {
    return Mask.empty() || pattern_->Matches(name);
}

bool TCustomDirectoryScanner::ScanFolderTree(std::string folder) {
    // "/a/" becomes "/a", while "/" alone stays.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Rebuilt for each scan, so a changed Mask takes effect. Accepts relies on it whenever Mask is
    // not empty.
    pattern_ = std::make_unique<Pattern>(Mask);
    FoundCount = 0;
    return ScanFolderLevel(folder);
}

namespace {

enum class EntryKind { Folder, File, Other };

struct Entry {
    std::string name;
    EntryKind kind;
    SearchRec rec;
};

// The folder's entries: "." and ".." first, then the rest by name without
// regard to case. Nothing is followed.
bool ListEntries(const std::string& folder, std::vector<Entry>& entries) {
    // O_NOFOLLOW also holds for the starting folder: if that is itself a link, it is not listed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // On success the stream owns fd and closedir closes it; only the failure branch closes it by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    entries.push_back({".", EntryKind::Folder, {}});
    entries.push_back({"..", EntryKind::Folder, {}});
    // Sorting starts behind the two dot entries, which keeps them in front.
    const std::size_t firstNamed = entries.size();
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        // Links, pipes and the like stay Other: they are never reported as files but still trigger
        // a progress event.
        Entry entry{name, EntryKind::Other, {}};
        if (S_ISDIR(info.st_mode)) entry.kind = EntryKind::Folder;
        if (S_ISREG(info.st_mode)) entry.kind = EntryKind::File;
        entry.rec = SearchRec{name, static_cast<std::uint64_t>(info.st_size), info.st_mode, info.st_mtime};
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(firstNamed), entries.end(),
              [](const Entry& a, const Entry& b) { return platform::NameLessNoCase(a.name, b.name); });
    return true;
}

}  // namespace

bool TCustomDirectoryScanner::ScanFolderLevel(const std::string& folder) {
    bool result = true;
    if (OnFolderEntered) OnFolderEntered(*this, folder + "/");
    std::vector<Entry> entries;
    // A sub-folder that cannot be listed counts as success too, so its siblings are still scanned.
    if (!ListEntries(folder, entries)) return result;
    for (const Entry& entry : entries) {
        try {
            if (entry.kind == EntryKind::Folder) {
                // Descending into "." or ".." would never end.
                if (Recursive && entry.name != "." && entry.name != "..")
                    result = ScanFolderLevel(folder + "/" + entry.name);
            } else if (entry.kind == EntryKind::File && Accepts(entry.name)) {
                bool abort = false;
                if (OnFileFound) OnFileFound(*this, folder, entry.rec, abort);
                if (abort) result = false;
                // Counted after the handler returns: a file whose handler aborts is counted, one
                // whose handler throws is not.
                ++FoundCount;
            }
        } catch (...) {
            result = false;
        }
        // Runs even when the entry has just failed, and can only turn the result to false, never
        // back to true.
        try {
            bool abort = false;
            if (OnProgress) OnProgress(*this, abort);
            if (abort) result = false;
        } catch (...) {
            result = false;
        }
        if (!result) break;
    }
    return result;
}

TDirectoryScanner::TDirectoryScanner() {
    // Capturing this is sound because scanners cannot be copied. Assigning another OnFileFound
    // stops the collecting in Items.
    OnFileFound = [this](TCustomDirectoryScanner&, const std::string& folder, const SearchRec& file, bool&) {
        AddFoundFile(folder, file);
    };
    OnProgress = [this](TCustomDirectoryScanner&, bool&) { ScanProgress(); };
}

// The index must lie within Items. FoundCount keeps its value, so the two may differ afterwards.
void TDirectoryScanner::DeleteItem(int index) { Items.erase(Items.begin() + index); }

const TDirectoryScannerItem& TDirectoryScanner::GetItem(int index) const {
    // A negative index turns into a huge unsigned one, so at() throws for it as well.
    return Items.at(static_cast<std::size_t>(index));
}

void TDirectoryScanner::AddFoundFile(const std::string& folder, const SearchRec& file) {
    Items.push_back({folder + "/" + file.name});
}

void TDirectoryScanner::ScanProgress() {
    // Gives other threads (the busy bar) a turn now and then during long scans.
    if (FoundCount % 100 == 0) std::this_thread::yield();
}

}  // namespace tamarind
