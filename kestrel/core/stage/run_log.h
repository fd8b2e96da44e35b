// The log file "SQLFiles.log" of scheduled runs.
//
// One RunLog serves every writer of a file: the workers of scheduled runs and
// the window (a scheduled start refused before its worker exists). Each line
// is written whole, in Windows-1251 with CR LF, by one write at the end of the
// file; writers wait for each other, so lines of two runs never mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kestrel/core/stage/run_presenters.h"

namespace kestrel {

inline constexpr std::string_view kLogFileName = "SQLFiles.log";
// A scheduled run deletes a log file above this size (3000 KB) before it
// writes to it.
inline constexpr std::uintmax_t kLogFileLimitKb = 3000;

// Deletes the log file when it is larger than 3000 KB. Returns true when it
// deleted it.
bool TrimLogFile(const std::filesystem::path& logFile);

class RunLog : public RunLines {
public:
    explicit RunLog(std::filesystem::path file);

    // A scheduled run's line (Append).
    void Line(const std::string& line) override { Append(line); }

    const std::filesystem::path& File() const { return file_; }

    // Appends the line and CR LF; creates the file (mode 0600) when it is
    // missing. False when the file could not be written, the reason in *error;
    // a line is never written in part.
    bool Append(std::string_view line, std::string* error = nullptr);

    // Deletes the file when it is larger than 3000 KB (to the byte). True
    // when it did.
    bool TrimIfLarger();

    // How many appends failed so far.
    int Failures() const { return failures_.load(); }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::atomic<int> failures_{0};
};

}  // namespace kestrel
