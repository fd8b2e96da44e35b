// A reporter for tests: records every message, answers questions as told and
// can ask the run to stop after a number of progress steps.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kestrel/core/stage/reporter.h"

namespace kestrel::testing {

class RecordingReporter : public RunReporter {
public:
    // "error|caption|text", "info|caption|text", "ask|caption|text",
    // "failure|text", "open|folder".
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    std::vector<std::string> statuses;
    bool answer = true;       // what Ask answers
    int stopAfterSteps = -1;  // ShouldStop turns true after this many Progress calls
    int progressCalls = 0;
    int lastPosition = 0;
    int lastMaximum = 0;

    void Error(const std::string& text, const std::string& caption) override {
        events.push_back("error|" + caption + "|" + text);
    }
    void Info(const std::string& text, const std::string& caption) override {
        events.push_back("info|" + caption + "|" + text);
    }
    bool Ask(const std::string& question, const std::string& caption) override {
        events.push_back("ask|" + caption + "|" + question);
        return answer;
    }
    void Failure(const std::string& text) override { events.push_back("failure|" + text); }
    void Status(const std::string& text) override { statuses.push_back(text); }
    void Progress(int position, int maximum) override {
        ++progressCalls;
        lastPosition = position;
        lastMaximum = maximum;
    }
    void Log(const std::string& line) override { logLines.push_back(line); }
    void OpenFolder(const std::filesystem::path& folder) override { events.push_back("open|" + folder.string()); }
    bool ShouldStop() const override { return stopAfterSteps >= 0 && progressCalls >= stopAfterSteps; }
};

}  // namespace kestrel::testing
