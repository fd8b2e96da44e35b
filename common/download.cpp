#include "common/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace common {

namespace {

// The local side of a download: opened on the first byte, removed again when the
// transfer breaks off.
class LocalFile {
public:
    explicit LocalFile(std::filesystem::path name) : name_(std::move(name)) {}
    ~LocalFile() { Close(); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    bool Open() {
        if (fd_ >= 0) return true;
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return Fail("cannot create the file");
        // Only a regular file is ever removed again (never a device or pipe).
        struct stat info {};
        created_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
        return true;
    }

    bool Write(std::string_view bytes) {
        if (!Open()) return false;
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return Fail("cannot write the file");
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Closes the file; false (with the error kept) when closing fails.
    bool Close() {
        if (fd_ < 0) return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 || Fail("cannot close the file");
    }

    // Removes what was written; an old file of that name was emptied already.
    void Discard() {
        Close();
        if (created_) {
            std::error_code ignored;
            std::filesystem::remove(name_, ignored);
            created_ = false;
        }
    }

    bool failed() const { return error_.value() != 0; }
    [[noreturn]] void Raise() const { throw std::filesystem::filesystem_error(what_, name_, error_); }

private:
    bool Fail(const char* what) {
        if (!failed()) {
            error_ = std::error_code(errno, std::generic_category());
            what_ = what;
        }
        return false;
    }

    std::filesystem::path name_;
    int fd_ = -1;
    bool created_ = false;
    std::error_code error_;
    std::string what_;
};

}  // namespace

platform::NetOptions DownloadOptions(const std::string& agent) {
    platform::NetOptions options;
    options.agent = agent;
    options.allowHttp = true;
    options.allowHttps = true;
    options.allowFtp = true;
    options.noCache = true;
    return options;
}

bool DownloadUrlToFile(const std::string& url, const std::filesystem::path& fileName,
                       const std::string& agent) {
    return DownloadUrlToFile(url, fileName, DownloadOptions(agent));
}

bool DownloadUrlToFile(const std::string& url, const std::filesystem::path& fileName,
                       const platform::NetOptions& options) {
    LocalFile file(fileName);
    platform::NetResult result;
    {
        platform::Transfer transfer(url, options);
        transfer.SetBodySink([&file](std::string_view bytes) { return file.Write(bytes); });
        result = transfer.Perform();
    }  // the connection is closed here, before any error is raised

    if (file.failed()) {
        file.Discard();
        file.Raise();
    }
    if (!result.ok) {
        file.Discard();
        return false;
    }
    // A body-less answer still gives its (empty) file.
    if (!file.Open() || !file.Close()) {
        file.Discard();
        file.Raise();
    }
    return true;
}

}  // namespace common
