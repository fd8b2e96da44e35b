// The reporter of a scheduled run: what the run says becomes lines of its log.
#pragma once

#include <atomic>
#include <string>

#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_log.h"
#include "platform/text/date_time.h"

namespace kestrel {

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
