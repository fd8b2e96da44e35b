// What a window would show of a benchmark's run: each message printed with
// what it is ("error: ", "info: ", "failure: ") to the stream given, whether
// the run said it completed or failed, and the same answer to every question
// unless one question is to be answered otherwise. Nothing is shown of the
// status, the progress or the tray.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/stage/run_presenters.h"

namespace bench {

class PrintedBoxes : public kestrel::RunBoxes {
public:
    // out: where the messages go; answer: the answer to the questions, and
    // yesTo: a question answered the other way.
    explicit PrintedBoxes(std::FILE* out, bool answer = false, std::string_view yesTo = {})
        : out_(out), answer_(answer), otherwise_(yesTo) {}

    bool completed = false;  // the run said "Импорт данных завершен!"
    bool failed = false;     // an error box or a failure

    void Error(const std::string& text, const std::string&) override {
        failed = true;
        Say("error", text);
    }
    void Info(const std::string& text, const std::string&) override {
        completed = completed || text.starts_with(kestrel::kImportDoneMessage);
        Say("info", text);
    }
    bool Ask(const std::string& question, const std::string&) override {
        return !otherwise_.empty() && question == otherwise_ ? !answer_ : answer_;
    }
    void Failure(const std::string& text) override {
        failed = true;
        Say("failure", text);
    }
    void OpenFolder(const std::filesystem::path&) override {}
    void Status(const std::string&) override {}
    void Progress(int, int) override {}
    void TrayHint(const std::string&) override {}

private:
    void Say(const char* what, const std::string& text) { std::fprintf(out_, "%s: %s\n", what, text.c_str()); }

    std::FILE* out_;
    bool answer_;
    std::string_view otherwise_;
};

}  // namespace bench
