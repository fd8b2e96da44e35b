// The log file "SQLFiles.log" of scheduled runs, and the reporter that turns
// what a scheduled run says into its lines.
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

#include "kestrel/core/reporter.h"
#include "platform/date_time.h"

namespace kestrel {

inline constexpr std::string_view kLogFileName = "SQLFiles.log";
// A scheduled run deletes a log file above this size (3000 KB) before it
// writes to it.
inline constexpr std::uintmax_t kLogFileLimitKb = 3000;

// Deletes the log file when it is larger than 3000 KB. Returns true when it
// deleted it.
bool TrimLogFile(const std::filesystem::path& logFile);

class RunLog {
public:
    explicit RunLog(std::filesystem::path file);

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

// A scheduled run's reporter: its lines go to the log; it shows nothing and
// answers every question No; the run stops at its next row once stop is set.
class LogReporter : public RunReporter {
public:
    LogReporter(RunLog& log, const std::atomic<bool>& stop,
                const platform::Clock& clock = platform::SystemClock::Instance())
        : log_(log), stop_(stop), clock_(clock) {}

    void Error(const std::string& text, const std::string& caption) override;
    void Info(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& question, const std::string& caption) override;
    // The run writes its failure into its own lines.
    void Failure(const std::string& text) override { (void)text; }
    void Status(const std::string& text) override { (void)text; }
    void Progress(int position, int maximum) override {
        (void)position;
        (void)maximum;
    }
    void Log(const std::string& line) override { log_.Append(line); }
    bool ShouldStop() const override { return stop_.load(); }

private:
    RunLog& log_;
    const std::atomic<bool>& stop_;
    const platform::Clock& clock_;
};

}  // namespace kestrel
