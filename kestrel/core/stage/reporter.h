// How a run tells whoever started it what happens. The run and its steps say
// what happened (the run began, was refused, wrote a file, delivered its
// files); the reporter decides how that is shown: a presenter turns the events
// into message boxes and status texts (the window) or into log lines (a
// scheduled run). The run itself never touches a widget and never picks a
// caption or a line form.
//
// While its run works a reporter is bound to the run's handle (RunControl):
// ShouldStop and RequestStop are the handle's stop, and Progress keeps the
// position in the handle, where any thread reads it.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/stage/run_progress.h"

namespace kestrel {

// What a run is doing, for the status text.
enum class RunStage {
    Reading,    // reading the price list (the articles of a run with pictures)
    Writing,    // reading the rows and writing the SQL files
    Pictures,   // making the picture copies
    Delivery,   // copying the files to the FTP server
    Loading,    // the store's loader script loads the files
};

// The status text of a stage: "Чтение прайс-листа...", ...
std::string_view RunStageText(RunStage stage);

class RunReporter {
public:
    virtual ~RunReporter() = default;

    // ---- The run ----------------------------------------------------------

    // The run of the variant begins (before its input is opened).
    virtual void Began(const std::string& variant) = 0;
    // The run ends before anything was written: the input cannot be used.
    virtual void Refused(const std::string& text) = 0;
    // An error stopped the run (a file that cannot be read or written, a
    // number that is not one).
    virtual void Failed(const std::string& text) = 0;
    // The run stopped when asked to; its unfinished files are gone. A stop is
    // never a failure.
    virtual void Stopped() = 0;
    // A split closed "upload_<number>.sql" (and the last file at the end).
    // The file is the run's only once its files are kept (FilesKept).
    virtual void FileWritten(int number) = 0;
    // The run's files are kept: a local run's new set is in the output
    // folder, an FTP run's files have their names. Before this, a stop or a
    // failure drops every file the run wrote.
    virtual void FilesKept() {}
    // The run went through: what it left out (notes, one a line), and whether
    // its delivery failed (the delivery has said so already).
    virtual void Completed(const std::vector<std::string>& notes, bool deliveryFailed) = 0;
    // The preview was not confirmed: no file was written, the output folder
    // is as it was.
    virtual void Cancelled() = 0;
    // The pictures-only run went through: what it left out (notes, one a
    // line).
    virtual void PicturesDone(const std::vector<std::string>& notes) = 0;
    // The checks before the run failed: the report, one message a line.
    virtual void PreparationFailed(const std::string& variant, const std::string& report) = 0;

    // ---- Input ------------------------------------------------------------

    // Whether the YML catalogue (the market's content) may be used: the
    // owner's permission.
    virtual bool CatalogueAllowed() = 0;
    // What the catalogue reader found wrong, one problem a line.
    virtual void CatalogueProblems(const std::string& text) = 0;

    // ---- Delivery ---------------------------------------------------------

    // The SQL files lie in the local output folder; files: the run's file
    // counter.
    virtual void DeliveredLocally(const std::filesystem::path& folder, int files) = 0;
    // The uploads to the FTP server: the SQL pass, the picture pass (false
    // when it was not made), and the run's file counter.
    virtual void FtpUploaded(bool sqlOk, bool picturesOk, int files) = 0;
    // The uploads were stopped (the run stops): copied of total files went up.
    virtual void FtpStopped(int copied, int total) = 0;
    // One message of the FTP delivery (a server not reached, a folder
    // missing, files not copied or not deleted).
    virtual void DeliveryMessage(const std::string& text) = 0;
    // The network functions cannot be had at all.
    virtual void NetworkUnavailable() = 0;
    // The loader's failures, one line per file.
    virtual void LoaderFailed(const std::string& lines) = 0;

    // ---- Status, progress, stop -------------------------------------------

    // The status text.
    virtual void Status(const std::string& text) { (void)text; }
    // A stage of the run begins: its text becomes the status text.
    virtual void StageBegan(RunStage stage) { Status(std::string(RunStageText(stage))); }
    // The progress bar's position out of maximum, kept in the bound handle.
    virtual void Progress(int position, int maximum) { progress_->Set(position, maximum); }
    // The status text plus one step of the progress bar, which starts again
    // from 0 of 100 when it is full.
    void UpFormInfo(const std::string& text);
    // The hint of the program's notification-area icon.
    virtual void TrayHint(const std::string& text) { (void)text; }
    // True once the run is asked to stop (the window closes, the scheduler
    // stops): the bound handle's stop.
    bool ShouldStop() const { return stop_.stop_requested(); }
    // Asks the bound handle's run to stop (a reporter that decides it, such
    // as a test's).
    void RequestStop() noexcept { stop_.request_stop(); }
    // That stop, for the waits and transfers of a step called on its own.
    std::stop_token StopToken() const noexcept { return stop_.get_token(); }

    // The progress last set (the bound handle's).
    RunProgress::Value CurrentProgress() const noexcept { return progress_->Get(); }

    // The handle binds its stop and progress while it holds the reporter;
    // Unbind returns to a stop and a progress of the reporter's own.
    void Bind(std::stop_source stop, RunProgress& progress) noexcept {
        stop_ = std::move(stop);
        progress_ = &progress;
    }
    void Unbind() noexcept {
        stop_ = {};
        progress_ = &own_;
    }

private:
    std::stop_source stop_;
    RunProgress own_;
    RunProgress* progress_ = &own_;
};

inline void RunReporter::UpFormInfo(const std::string& text) {
    Status(text);
    RunProgress::Value p = CurrentProgress();
    if (p.position >= p.maximum) p = {0, 100};
    Progress(p.position + 1, p.maximum);
}

}  // namespace kestrel
