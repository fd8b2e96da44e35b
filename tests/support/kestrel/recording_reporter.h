// A reporter for tests: presents a run's events as the run's mode calls for
// (boxes for an interactive run, log lines for a scheduled one, through the
// program's own presenters) and records what they show; answers questions as
// told and can ask the run to stop after a number of progress steps.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_presenters.h"
#include "platform/text/date_time.h"

namespace kestrel::testing {

class RecordingReporter : public RunReporter {
public:
    // An interactive run's boxes, or a scheduled run's lines stamped by the
    // clock.
    explicit RecordingReporter(RunMode mode = RunMode::Interactive,
                               const platform::Clock& clock = platform::SystemClock::Instance()) {
        PresentAs(mode, clock);
    }
    // As the run's mode calls for, with the run's clock.
    explicit RecordingReporter(const PreparedRun& run) { PresentAs(run.mode, *run.clock); }

    // "error|caption|text", "info|caption|text", "ask|caption|text",
    // "failure|text", "open|folder".
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    std::vector<std::string> statuses;
    bool answer = true;       // what Ask answers
    int stopAfterSteps = -1;  // the run is asked to stop at this many Progress calls
    int progressCalls = 0;
    int lastPosition = 0;
    int lastMaximum = 0;

    // Presents the events that follow in the mode's way.
    void PresentAs(RunMode mode, const platform::Clock& clock) {
        if (mode == RunMode::Interactive)
            presenter_ = std::make_unique<BoxPresenter>(boxes_);
        else
            presenter_ = std::make_unique<LinePresenter>(lines_, clock);
    }

    void Began(const std::string& variant) override { presenter_->Began(variant); }
    void Refused(const std::string& text) override { presenter_->Refused(text); }
    void Failed(const std::string& text) override { presenter_->Failed(text); }
    void Stopped() override { presenter_->Stopped(); }
    void FileWritten(int number) override { presenter_->FileWritten(number); }
    void FilesKept() override { presenter_->FilesKept(); }
    void Completed(const std::vector<std::string>& notes, bool deliveryFailed) override {
        presenter_->Completed(notes, deliveryFailed);
    }
    void Cancelled() override { presenter_->Cancelled(); }
    void PicturesDone(const std::vector<std::string>& notes) override { presenter_->PicturesDone(notes); }
    void PreparationFailed(const std::string& variant, const std::string& report) override {
        presenter_->PreparationFailed(variant, report);
    }
    bool CatalogueAllowed() override { return presenter_->CatalogueAllowed(); }
    void CatalogueProblems(const std::string& text) override { presenter_->CatalogueProblems(text); }
    void DeliveredLocally(const std::filesystem::path& folder, int files) override {
        presenter_->DeliveredLocally(folder, files);
    }
    void FtpUploaded(bool sqlOk, bool picturesOk, int files) override {
        presenter_->FtpUploaded(sqlOk, picturesOk, files);
    }
    void FtpStopped(int copied, int total) override { presenter_->FtpStopped(copied, total); }
    void DeliveryMessage(const std::string& text) override { presenter_->DeliveryMessage(text); }
    void NetworkUnavailable() override { presenter_->NetworkUnavailable(); }
    void LoaderFailed(const std::string& lines) override { presenter_->LoaderFailed(lines); }

    void Status(const std::string& text) override { statuses.push_back(text); }
    void Progress(int position, int maximum) override {
        ++progressCalls;
        lastPosition = position;
        lastMaximum = maximum;
        RunReporter::Progress(position, maximum);
        if (stopAfterSteps >= 0 && progressCalls >= stopAfterSteps) RequestStop();
    }

private:
    struct Boxes : RunBoxes {
        explicit Boxes(RecordingReporter& r) : r(r) {}
        void Error(const std::string& text, const std::string& caption) override {
            r.events.push_back("error|" + caption + "|" + text);
        }
        void Info(const std::string& text, const std::string& caption) override {
            r.events.push_back("info|" + caption + "|" + text);
        }
        bool Ask(const std::string& question, const std::string& caption) override {
            r.events.push_back("ask|" + caption + "|" + question);
            return r.answer;
        }
        void Failure(const std::string& text) override { r.events.push_back("failure|" + text); }
        void OpenFolder(const std::filesystem::path& folder) override { r.events.push_back("open|" + folder.string()); }
        // Status and progress are recorded by the reporter itself.
        void Status(const std::string&) override {}
        void Progress(int, int) override {}
        void TrayHint(const std::string&) override {}
        RecordingReporter& r;
    };
    struct Lines : RunLines {
        explicit Lines(RecordingReporter& r) : r(r) {}
        void Line(const std::string& line) override { r.logLines.push_back(line); }
        RecordingReporter& r;
    };

    Boxes boxes_{*this};
    Lines lines_{*this};
    std::unique_ptr<RunReporter> presenter_;
};

}  // namespace kestrel::testing
