#include "platform/files/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files/folders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A lock file is taken over this many times at most while other holders let
// go of it (each removes the file it held); past that something is wrong.
constexpr int kAttempts = 100;

[[noreturn]] void Fail(const fs::path& path, int err, FolderError::Kind kind = FolderError::Kind::CannotCreate) {
    throw FolderError(kind, path, std::error_code(err, std::generic_category()),
                      "Cannot lock \"" + path.string() + "\": " + std::strerror(err));
}

// Opens the lock file, making it when missing. A file made here is open to
// every user: it holds nothing, and another user's run must be able to lock
// it too.
int OpenLockFile(const fs::path& path) {
    for (;;) {
        const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (made >= 0) {
            ::fchmod(made, 0666);
            return made;
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) Fail(path, errno);
        const int existing = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (existing >= 0) return existing;
        if (errno == EINTR) continue;
        if (errno != ENOENT) Fail(path, errno);
        // Removed meanwhile by the holder that let go: make it again.
    }
}

}  // namespace

std::optional<FolderLock> FolderLock::TryTake(const fs::path& folder, std::string_view name) {
    const fs::path path = folder / std::string(name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = OpenLockFile(path);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;  // the whole file
        int rc;
        do {
            rc = ::fcntl(fd, F_OFD_SETLK, &lock);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES) return std::nullopt;
            Fail(path, err, FolderError::Kind::CannotReach);
        }
        // The file locked must still be the one of the name: a holder that
        // let go meanwhile removed it, and the next one makes it anew.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return FolderLock(fd, path);
        ::close(fd);
    }
    Fail(path, EAGAIN, FolderError::Kind::CannotReach);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() noexcept {
    if (fd_ < 0) return;
    // Removed while still held, so that no one locks a file that is going:
    // whoever opened it meanwhile finds it gone and makes a new one.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
