#include "common/download.h"

#include <system_error>

#include "platform/files/atomic_file.h"

namespace common {

namespace {

// The local side of a download: opened on the first byte, removed again when the
// transfer breaks off.
class LocalFile {
public:
    explicit LocalFile(std::filesystem::path name) : name_(std::move(name)) {}
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    bool Open() {
        if (file_.IsOpen()) return true;
        if (failed()) return false;
        try {
            file_ = platform::OutputFile::Create(name_);
        } catch (const platform::FileWriteError& e) {
            return Fail(e);
        }
        // Only a regular file is ever removed again (never a device or pipe).
        std::error_code ec;
        created_ = std::filesystem::is_regular_file(name_, ec);
        return true;
    }

    bool Write(std::string_view bytes) {
        if (!Open()) return false;
        try {
            file_.Write(bytes);
        } catch (const platform::FileWriteError& e) {
            return Fail(e);
        }
        return true;
    }

    // Closes the file; false (with the error kept) when writing it out or
    // closing fails.
    bool Close() {
        try {
            file_.Close();
        } catch (const platform::FileWriteError& e) {
            return Fail(e);
        }
        return true;
    }

    // Removes what was written; an old file of that name was emptied already.
    void Discard() {
        file_.Abandon();
        if (created_) {
            std::error_code ignored;
            std::filesystem::remove(name_, ignored);
            created_ = false;
        }
    }

    bool failed() const { return error_.value() != 0; }
    [[noreturn]] void Raise() const { throw std::filesystem::filesystem_error(what_, name_, error_); }

private:
    bool Fail(const platform::FileWriteError& e) {
        if (!failed()) {
            error_ = std::error_code(e.code(), std::generic_category());
            what_ = e.creating() ? "cannot create the file" : "cannot write the file";
        }
        return false;
    }

    std::filesystem::path name_;
    platform::OutputFile file_;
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
