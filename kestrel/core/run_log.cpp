/*
 * Writes the lines of scheduled runs to the log file and deletes that file once it has grown too
 * large. LogReporter stamps a run's messages and passes them to RunLog, whose mutex covers both
 * appending and trimming.
 */
#include "kestrel/core/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kestrel/core/run_log_lines.h"
#include "platform/cp1251.h"

namespace kestrel {

namespace fs = std::filesystem;

bool TrimLogFile(const fs::path& logFile) {
    std::error_code ec;
    if (logFile.empty() || !fs::is_regular_file(logFile, ec)) return false;
    const std::uintmax_t size = fs::file_size(logFile, ec);
    // The limit is 3000 * 1024 = 3072000 bytes: a file of exactly that size stays, one byte more
    // and it goes.
    if (ec || size <= kLogFileLimitKb * 1024) return false;  // more than 3000 KB, to the byte
    return fs::remove(logFile, ec);
}

RunLog::RunLog(fs::path file) : file_(std::move(file)) {}

bool RunLog::Append(std::string_view line, std::string* error) {
    std::string bytes = platform::ToCp1251(line);
    bytes += "\r\n";
    std::lock_guard lock(mutex_);
    // O_APPEND puts each write at the file's current end, even when another process has made it
    // longer.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int code = 0;
    if (fd < 0) {
        code = errno;
    } else {
        // A regular file takes the whole line in one write; the loop only
        // matters for a write cut short by a signal.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                code = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A failed close counts as a failed append, but doesn't replace the code of an earlier
        // write error.
        if (::close(fd) != 0 && code == 0) code = errno;
    }
    if (code == 0) return true;
    ++failures_;
    if (error) *error = file_.string() + ": " + std::generic_category().message(code);
    return false;
}

// Takes the lock of Append, so the file isn't deleted between its open and its write.
bool RunLog::TrimIfLarger() {
    std::lock_guard lock(mutex_);
    return TrimLogFile(file_);
}

void LogReporter::Error(const std::string& text, const std::string& caption) {
    (void)caption;
    Log(LogLine(clock_, "  " + text));
}

void LogReporter::Info(const std::string& text, const std::string& caption) {
    (void)caption;
    Log(LogLine(clock_, "  " + text));
}

bool LogReporter::Ask(const std::string& question, const std::string& caption) {
    (void)question;
    (void)caption;
    return false;
}

}  // namespace kestrel
