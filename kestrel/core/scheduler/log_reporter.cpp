/*
 * Turns a scheduled run's messages into timestamped log lines, dropping their captions, and
 * answers each question with No, since no one is there to reply.
 */
#include "kestrel/core/scheduler/log_reporter.h"

#include "kestrel/core/stage/run_log_lines.h"

namespace kestrel {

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
