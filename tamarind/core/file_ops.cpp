/*
 * Reads, writes and copies files through POSIX calls that are repeated when a signal interrupts
 * them. Files are opened without following a link, and their type is then checked on the open
 * descriptor, so the check and the reading concern the same file. LoadLines and SaveLines build on
 * whole contents held in memory. Failures are thrown as RoadError with the quoted path and a
 * reason, except in CopyRegularFile, which returns false and hands the reason back.
 */
#include "tamarind/core/file_ops.h"

#include "platform/files/atomic_file.h"
#include "platform/text/error_reason.h"

#include "tamarind/core/road_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tamarind {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it on every way out; a negative value means there is none.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, so the destructor will not close the descriptor again.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// One write may take only part of the data, so the loop goes on with the rest. On false, errno
// still holds the reason for the caller.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string Quoted(const fs::path& path) { return "«" + path.string() + "»"; }

std::string FailureReason(int err) {
    // Opening with O_NOFOLLOW fails so on a symbolic link.
    if (err == ELOOP) return "это символьная ссылка";
    return platform::RussianReason(err);
}

std::string ReadWholeFile(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        throw RoadError("Не удалось прочитать файл " + Quoted(file) + ": " + FailureReason(errno));
    // A folder can be opened for reading without an error, so the type needs its own check.
    if (!S_ISREG(info.st_mode)) throw RoadError("Не удалось прочитать файл " + Quoted(file) + ": это не файл");
    std::string bytes;
    // The size is only a first guess; the loop reads until the end of the file, even if it has
    // grown or shrunk.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read of zero bytes returns 0 and
        // would pass for the end. A 10-byte file is read in one go, the buffer grows to 4106, the
        // next read gives 0 and the result is cut back to 10.
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RoadError("Не удалось прочитать файл " + Quoted(file) + ": " + FailureReason(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise add an empty line. "a\r\n\nb" gives
        // "a", "" and "b".
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Only text after the last break makes a further line: "a\n" gives one line, empty input none.
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

std::vector<std::string> LoadLines(const fs::path& file) { return SplitLines(ReadWholeFile(file)); }

void SaveLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::string text;
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    text.reserve(size);
    // The kind of break read earlier is not kept, and the last line gets one too: "a\nb" comes
    // back as "a\r\nb\r\n".
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }

    // A link or a special file in the template is never written through.
    struct stat info {};
    // A file that does not exist yet passes this check and is left to the replacing call.
    if (::lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw RoadError("Не удалось записать файл " + Quoted(file) + ": это не файл");
    try {
        // The road's own output, taken away when the road fails: a whole
        // file in place of the old one is enough, without waiting for the disk.
        platform::ReplaceFileContentsUnsynced(file, text);
    } catch (const platform::FileWriteError& e) {
        throw RoadError("Не удалось записать файл " + Quoted(file) + ": " + FailureReason(e.code()));
    }
}

bool CopyRegularFile(const fs::path& source, const fs::path& target, std::string* error) {
    // Takes the error number by value, so it is fixed before building the text or closing files
    // can change errno.
    auto fail = [&](int err) {
        if (error) *error = FailureReason(err);
        return false;
    };
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0) return fail(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return fail(errno);
    // No call has failed here, so an error number is supplied by hand.
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    // The owner can always read and write a newly created copy: a source of mode 0444 asks for
    // 0644, less the umask. An existing target keeps its mode. It is emptied at once, so a later
    // failure leaves it incomplete.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                  (info.st_mode & 0777) | S_IRUSR | S_IWUSR));
    if (out.get() < 0) return fail(errno);
    // The kernel copies without passing the bytes through us where it can.
    off_t left = info.st_size;
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        // Null offsets make the kernel use and advance the positions of both descriptors, so the
        // read loop below can carry on from wherever this one gave up.
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<std::size_t>(left), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These errors mean that this way of copying is not available for the two files;
            // others end the copy.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernelCopy = false;
                break;
            }
            return fail(errno);
        }
        if (n == 0) break;  // the file shrank meanwhile
        left -= n;
    }
    if (!kernelCopy) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            if (n == 0) break;
            if (!WriteAll(out.get(), buffer, static_cast<std::size_t>(n))) return fail(errno);
        }
    }
    // Some file systems report a failed write only at close, so the result counts here.
    if (::close(out.release()) != 0) return fail(errno);
    return true;
}

bool IsRegularFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tamarind
