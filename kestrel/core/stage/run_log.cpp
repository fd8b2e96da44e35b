/*
 * Appends encoded lines to the log file and deletes the file once it outgrows its limit. Within
 * one RunLog a mutex covers both, so a trim cannot fall between the opening and closing of the
 * file for a line. The free TrimLogFile takes no lock itself.
 */
#include "kestrel/core/stage/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kestrel/core/stage/run_log_lines.h"
#include "platform/text/cp1251.h"
#include "platform/text/error_reason.h"
#include "platform/files/atomic_file.h"

namespace kestrel {

namespace fs = std::filesystem;

bool TrimLogFile(const fs::path& logFile) {
    std::error_code ec;
    if (logFile.empty() || !fs::is_regular_file(logFile, ec)) return false;
    const std::uintmax_t size = fs::file_size(logFile, ec);
    // 3072000 bytes are kept, 3072001 are not; a size that cannot be read leaves the file alone.
    if (ec || size <= kLogFileLimitKb * 1024) return false;  // more than 3000 KB, to the byte
    return fs::remove(logFile, ec);
}

RunLog::RunLog(fs::path file) : file_(std::move(file)) {}

bool RunLog::Append(std::string_view line, std::string* error) {
    std::string bytes = platform::ToCp1251(line);
    bytes += "\r\n";
    std::lock_guard lock(mutex_);
    int code = 0;
    try {
        // The whole line goes out in one write, when the file is closed.
        platform::OutputFile f = platform::OutputFile::Append(file_);
        f.Write(bytes);
        f.Close();
    } catch (const platform::FileWriteError& e) {
        code = e.code();
    }
    if (code == 0) return true;
    // Atomic because Failures() reads it without taking the mutex.
    ++failures_;
    if (error) *error = file_.string() + ": " + platform::RussianReason(code);
    return false;
}

bool RunLog::TrimIfLarger() {
    std::lock_guard lock(mutex_);
    return TrimLogFile(file_);
}

}  // namespace kestrel
