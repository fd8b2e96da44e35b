/*
 * Writes files through plain descriptors in two ways and turns system errors into FileWriteError.
 * OutputFile gathers bytes in a 1 MiB buffer and writes to the named file itself, so late errors
 * show only at Sync or Close. FileReplacement sends bytes unbuffered to a temporary file in the
 * target's folder, and Commit then sets the mode, syncs, closes and renames. In both, fd_ is the
 * owned descriptor and -1 means closed or given up: a later write fails with EBADF.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The process's umask, read without changing it (setting it to read it back
// would race with files that other threads create meanwhile).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "Umask: 0022": substr(6) drops the label, stoul skips the blank and
        // reads octal, giving 022.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    return 022;
}

// open() takes the umask off these bits itself: 0666 under umask 022 makes a 0644 file.
mode_t ModeOf(FileAccess access) { return access == FileAccess::Private ? 0600 : 0666; }

// Writes all bytes to fd; 0 or the error number.
int WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // One call may take only part of the bytes, so each round goes on from `done`.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes all bytes of the vectors to fd (which it may change); 0 or the error
// number.
int WriteAllOf(int fd, iovec* vectors, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::writev(fd, vectors, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        auto done = static_cast<std::size_t>(n);
        // Steps over the vectors written whole and shortens the one written in part. With vectors
        // of 5 and 10 bytes and 8 written, the first is passed, 3 remain in `done`, and the second
        // starts 3 bytes further with 7 left.
        while (count > 0 && done >= vectors->iov_len) {
            done -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<char*>(vectors->iov_base) + done;
            vectors->iov_len -= done;
        }
    }
    return 0;
}

}  // namespace

// The base class is initialized first, so the message still reads `path` and `step` before the
// members move them away.
FileWriteError::FileWriteError(std::filesystem::path path, std::string step, int code, bool creating)
    : std::runtime_error("Cannot write \"" + path.string() + "\": " + step + ": " + std::strerror(code)),
      path_(std::move(path)),
      step_(std::move(step)),
      code_(code),
      creating_(creating) {}

namespace {

[[noreturn]] void FailCreating(const std::filesystem::path& path, int err) {
    throw FileWriteError(path, "cannot create the file", err, true);
}

// Opens path for writing with the extra open flags; throws when it cannot.
int OpenForWriting(const std::filesystem::path& path, int flags, FileAccess access) {
    // The mode counts only when open() creates the file; an existing one that is emptied or
    // appended to keeps its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, ModeOf(access));
    if (fd < 0) FailCreating(path, errno);
    return fd;
}

}  // namespace

OutputFile::OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

// The source is left with no descriptor and a zero count, so its destructor closes nothing and
// used_ never refers to a buffer that has moved away.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // A file still open here is closed and its buffered bytes are dropped; call Close first to
        // keep them. Without the self-check above, a self-move would close its own file.
        Abandon();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

// Drops what is still buffered, so a file meant to be kept needs Close first.
OutputFile::~OutputFile() { Abandon(); }

OutputFile OutputFile::Create(const std::filesystem::path& path, FileAccess access) {
    return OutputFile(OpenForWriting(path, O_CREAT | O_TRUNC, access), path);
}

OutputFile OutputFile::CreateNew(const std::filesystem::path& path, FileAccess access) {
    return OutputFile(OpenForWriting(path, O_CREAT | O_EXCL | O_NOFOLLOW, access), path);
}

OutputFile OutputFile::CreateNewOr(const std::filesystem::path& path, const std::filesystem::path& otherwise,
                                   FileAccess access) {
    // Opened here rather than through OpenForWriting, which would throw on EEXIST before the other
    // name could be tried.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, ModeOf(access));
    if (fd >= 0) return OutputFile(fd, path);
    // Only a name already taken leads to `otherwise`; a missing folder, say, is reported for
    // `path`.
    if (errno != EEXIST) FailCreating(path, errno);
    return Create(otherwise, access);
}

OutputFile OutputFile::CreateUnique(const std::filesystem::path& folder, std::string_view prefix,
                                    std::string_view suffix, FileAccess access) {
    std::string name = (folder / std::string(prefix)).string();
    name += "XXXXXX";
    name += suffix;
    // Replaces the X's in `name` in place, and needs the suffix length to find them: for
    // "aXXXXXX.txt" it is 4.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        // Kept before building the path, which may change errno. The message shows the pattern, as
        // `name` may have been altered by the attempts.
        const int err = errno;
        FailCreating(folder / (std::string(prefix) + "XXXXXX" + std::string(suffix)), err);
    }
    // mkostemps makes 0600; a shared file follows the umask as any other.
    if (access == FileAccess::Shared && ::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(name.c_str());
        FailCreating(name, err);
    }
    return OutputFile(fd, name);
}

// With O_APPEND the system moves to the current end at each write, so bytes that another writer
// added meanwhile are not overwritten.
OutputFile OutputFile::Append(const std::filesystem::path& path, FileAccess access) {
    return OutputFile(OpenForWriting(path, O_CREAT | O_APPEND, access), path);
}

void OutputFile::Sync() {
    if (fd_ < 0) Fail(EBADF);
    // fsync covers only what the system has been given, so the buffer must go first.
    Flush();
    if (::fsync(fd_) != 0) Fail(errno);
}

InputStream OpenForReading(const std::filesystem::path& path) {
    // A null result is harmless to the handle: unique_ptr calls its closer only for a non-null
    // pointer.
    return InputStream(std::fopen(path.c_str(), "rbe"));
}

void OutputFile::Fail(int err) {
    throw FileWriteError(path_, "writing failed", err);
}

void OutputFile::Flush() {
    if (used_ == 0) return;
    // The count is cleared before the write, so after a failure a later Close does not write the
    // same bytes again.
    const std::size_t size = std::exchange(used_, 0);
    if (const int err = WriteAll(fd_, buffer_.get(), size)) Fail(err);
}

void OutputFile::Write(std::string_view bytes) {
    if (fd_ < 0) Fail(EBADF);
    if (bytes.empty()) return;
    // Not zeroed: a file of a few kilobytes touches only the pages it uses.
    if (!buffer_) buffer_.reset(new char[kBufferSize]);
    // used_ never exceeds kBufferSize, so the subtraction cannot wrap, as adding the sizes might.
    // With 1048000 bytes buffered, 576 are free: a piece of 600 flushes the buffer and then starts
    // it anew with used_ at 600.
    if (bytes.size() <= kBufferSize - used_) {
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    Flush();
    // A piece that would fill the buffer goes straight to the file; the Flush before it keeps the
    // order.
    if (bytes.size() >= kBufferSize) {
        if (const int err = WriteAll(fd_, bytes.data(), bytes.size())) Fail(err);
        return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void OutputFile::WritePieces(std::span<const std::string_view> pieces) {
    if (fd_ < 0) Fail(EBADF);
    constexpr std::size_t kMost = 8;
    iovec vectors[kMost + 1];
    std::size_t count = 0;
    // Buffered bytes take the first vector, as they were written before the pieces. The buffer is
    // not refilled until they are out.
    if (used_ > 0) vectors[count++] = {buffer_.get(), std::exchange(used_, 0)};
    for (const std::string_view piece : pieces) {
        if (piece.empty()) continue;
        // With bytes buffered and 10 non-empty pieces, the first call takes the buffer and 8
        // pieces, the last one the other 2.
        if (count == std::size(vectors)) {  // more pieces than one call takes
            if (const int err = WriteAllOf(fd_, vectors, count)) Fail(err);
            count = 0;
        }
        // iovec has no const form; writev only reads from the pointer.
        vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    if (const int err = WriteAllOf(fd_, vectors, count)) Fail(err);
}

void OutputFile::Close() {
    if (fd_ < 0) return;
    int err = 0;
    if (used_ > 0) err = WriteAll(fd_, buffer_.get(), std::exchange(used_, 0));
    // The descriptor is given up before close(): Linux frees the number even when close reports an
    // error, and a second close could hit a file another thread has just opened.
    const int fd = std::exchange(fd_, -1);
    // An earlier write error wins over the one from close.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) Fail(err);
}

void OutputFile::Abandon() {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    used_ = 0;
}

// Null also leaves syncFolder_ off.
FileReplacement::FileReplacement(const std::filesystem::path& target) : FileReplacement(target, nullptr) {}

// access: the mode to give the file; none keeps an existing file's mode.
FileReplacement::FileReplacement(const std::filesystem::path& targetPath, const FileAccess* access)
    : targetPath_(targetPath), target_(targetPath), syncFolder_(access != nullptr) {
    std::error_code ec;
    // rename() replaces the name it is given, so for a link the file behind it becomes the target;
    // otherwise the link itself would be replaced.
    if (std::filesystem::is_symlink(targetPath, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(targetPath, ec);
        if (!ec) target_ = resolved;
    }
    // fchmod in Commit does not apply the umask, so it is taken off here.
    mode_t mode = access && *access == FileAccess::Private ? 0600 : 0666 & ~CurrentUmask();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw FileWriteError(targetPath_, "the name belongs to a folder", EISDIR);
        // Drops the file type and keeps the permission and special bits: 0100640 becomes 0640.
        if (!access) mode = st.st_mode & 07777;
    }
    mode_ = mode;
    folder_ = target_.parent_path();
    // A bare name such as "a.txt" has an empty parent path.
    if (folder_.empty()) folder_ = ".";
    // "dir/a.txt" gives the pattern "dir/.a.txt.XXXXXX". It must lie in the target's folder, since
    // rename() does not work across file systems.
    std::string hidden = target_.filename().string();
    hidden.insert(0, 1, '.');
    hidden.append(".XXXXXX");
    tmpName_ = (folder_ / hidden).string();
    fd_ = ::mkostemp(tmpName_.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw FileWriteError(targetPath_, "cannot create a temporary file in \"" + folder_.string() + "\"", errno);
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() noexcept {
    // An open fd_ also means that the temporary file is still there to remove; after Commit it is
    // -1, so the destructor leaves the renamed file alone.
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    ::unlink(tmpName_.c_str());
}

void FileReplacement::Fail(const std::string& step, int err) {
    // `err` was passed by value, so the close and unlink here cannot change the reason reported.
    Discard();
    throw FileWriteError(targetPath_, step, err);
}

void FileReplacement::Write(std::string_view bytes) {
    if (fd_ < 0) Fail("writing failed", EBADF);
    if (const int err = WriteAll(fd_, bytes.data(), bytes.size())) Fail("writing failed", err);
}

void FileReplacement::CopyFrom(const std::filesystem::path& source) {
    if (fd_ < 0) Fail("writing failed", EBADF);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot read \"" + source.string() + "\"", errno);
    // Closes the source on every way out, also when Fail throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    // The kernel copies when it can; a pair of file systems it cannot copy
    // between is read and written here.
    bool kernel = true;
    for (;;) {
        if (kernel) {
            // Null offsets make the call use and advance both files' own positions, so if the
            // kernel gives up midway, the read loop below continues where it stopped.
            const ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, kBufferSize, 0);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            // These errors mean that the kernel cannot copy this pair; others, such as a full
            // disk, are real failures.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) Fail("writing failed", errno);
            kernel = false;
        }
        char buffer[64 * 1024];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read \"" + source.string() + "\"", errno);
        }
        if (const int err = WriteAll(fd_, buffer, static_cast<std::size_t>(n))) Fail("writing failed", err);
    }
}

void FileReplacement::Commit() {
    if (fd_ < 0) Fail("writing failed", EBADF);
    int err = 0;
    // The mode is set before the rename, so the target's name never shows a file with the
    // temporary one's 0600.
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) err = errno;
    // Synced before the rename, so that after a crash the target's name does not stand for
    // contents that never reached the disk.
    if (err == 0 && syncFile_ && ::fsync(fd_) != 0) err = errno;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmpName_.c_str(), target_.c_str()) != 0) err = errno;
    // fd_ is already -1, so Discard would do nothing: the temporary file is removed here.
    if (err != 0) {
        ::unlink(tmpName_.c_str());
        throw FileWriteError(targetPath_, "writing failed", err);
    }
    // The target has its new contents by now, so trouble with syncing the folder is not reported
    // as a failed write.
    if (syncFolder_) {
        const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
}

void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes) {
    FileReplacement file(target);
    file.Write(bytes);
    file.Commit();
}

void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, FileAccess access) {
    FileReplacement file(target, &access);
    file.Write(bytes);
    file.Commit();
}

void ReplaceFileContentsUnsynced(const std::filesystem::path& target, std::string_view bytes) {
    FileReplacement file(target);
    // Skips only the fsync; the rename still swaps the whole file at once.
    file.syncFile_ = false;
    file.Write(bytes);
    file.Commit();
}

void CopyFileContentsUnsynced(const std::filesystem::path& source, const std::filesystem::path& target) {
    FileReplacement file(target);
    file.syncFile_ = false;
    // If this throws, Commit is not reached and the target stays untouched.
    file.CopyFrom(source);
    file.Commit();
}

}  // namespace platform
