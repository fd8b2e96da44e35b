#include "common/clear_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace common {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenFolder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder's entry names, "." and ".." left out, sorted without regard to case.
bool ListNames(int folder, std::vector<std::string>& names) {
    const int copy = ::dup(folder);
    if (copy < 0) return false;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.empty() || name == "." || name == "..") continue;
        names.push_back(name);
    }
    ::closedir(listing);

    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(platform::Utf8Lower(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return true;
}

bool Removed(int result) { return result == 0 || errno == ENOENT; }

// Changes an entry's mode without following a link: an entry swapped for a
// link after it was looked at keeps the link's target as it was (the call
// then fails, and the link itself is what gets removed).
bool ChangeModeNoFollow(int folder, const char* name, mode_t mode) {
    return ::fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0;
}

// What a clean is asked to do besides deleting.
struct CleanRules {
    bool resetAttributes;
    bool stopOnFailure;
    const std::function<void()>& beforeEachEntry;
};

bool ClearOpenFolder(int folder, const CleanRules& rules);

// One entry of the folder; answers the outcome of deleting it.
bool ClearEntry(int folder, const std::string& name, const CleanRules& rules) {
    const bool resetAttributes = rules.resetAttributes;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;

    if (S_ISDIR(info.st_mode)) {
        if (resetAttributes && (info.st_mode & S_IRWXU) != S_IRWXU)
            ChangeModeNoFollow(folder, name.c_str(), (info.st_mode & 07777) | S_IRWXU);
        const FileDescriptor sub(OpenFolder(folder, name.c_str()));
        if (sub.get() < 0) return false;
        if (!ClearOpenFolder(sub.get(), rules)) return false;
        return Removed(::unlinkat(folder, name.c_str(), AT_REMOVEDIR));
    }

    // Files, links and everything else. A link's own mode means nothing and
    // changing it would follow the link, so links are removed as they are.
    if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        if (!resetAttributes) return false;
        if (!ChangeModeNoFollow(folder, name.c_str(), (info.st_mode & 07777) | S_IWUSR)) {
            // Swapped for a link meanwhile: the link goes, its target stays.
            struct stat now {};
            if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(now.st_mode)) return false;
        }
    }
    return Removed(::unlinkat(folder, name.c_str(), 0));
}

bool ClearOpenFolder(int folder, const CleanRules& rules) {
    std::vector<std::string> names;
    if (!ListNames(folder, names)) return false;
    bool answer = true;
    for (const std::string& name : names) {
        if (rules.beforeEachEntry) rules.beforeEachEntry();
        answer = ClearEntry(folder, name, rules);
        if (rules.stopOnFailure && !answer) return false;
    }
    return answer;
}

}  // namespace

bool ClearFolder(const std::filesystem::path& folder, bool resetAttributes, bool stopOnFailure,
                 bool removeFolder, const std::function<void()>& beforeEachEntry) {
    // A trailing separator would make the system follow a link named by the path.
    std::string path = folder.native();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return false;
    const FileDescriptor top(OpenFolder(AT_FDCWD, path.c_str()));
    if (top.get() < 0) return false;
    if (!ClearOpenFolder(top.get(), CleanRules{resetAttributes, stopOnFailure, beforeEachEntry})) return false;
    if (removeFolder) return Removed(::rmdir(path.c_str()));
    return true;
}

}  // namespace common
