// The two ways a run's events are shown: as message boxes, questions and
// status texts (the window's run), or as lines of the log (a scheduled run).
// The run says what happened; these decide the boxes, their captions and the
// line forms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrel/core/stage/reporter.h"
#include "platform/text/date_time.h"

namespace kestrel {

// What a window shows of a run. A window implements it; every call comes from
// the run's thread.
class RunBoxes {
public:
    virtual ~RunBoxes() = default;

    // A message box with an OK button: an error, and a plain message.
    virtual void Error(const std::string& text, const std::string& caption) = 0;
    virtual void Info(const std::string& text, const std::string& caption) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const std::string& question, const std::string& caption) = 0;
    // An error that stopped the run, in the plain error box.
    virtual void Failure(const std::string& text) = 0;
    // Opens a folder in the desktop's file manager.
    virtual void OpenFolder(const std::filesystem::path& folder) = 0;
    // The status text.
    virtual void Status(const std::string& text) = 0;
    // The progress bar's position out of maximum.
    virtual void Progress(int position, int maximum) = 0;
    // The hint of the notification-area icon.
    virtual void TrayHint(const std::string& text) = 0;
};

// Where a scheduled run's lines go (the log file), whole lines with their date
// and time.
class RunLines {
public:
    virtual ~RunLines() = default;
    virtual void Line(const std::string& line) = 0;
};

// The window's run: boxes, questions and status texts.
class BoxPresenter : public RunReporter {
public:
    explicit BoxPresenter(RunBoxes& boxes) : boxes_(boxes) {}

    void Began(const std::string& variant) override;
    void Refused(const std::string& text) override;
    void Failed(const std::string& text) override;
    void Stopped() override;
    void FileWritten(int number) override;
    void Completed(const std::vector<std::string>& notes, bool deliveryFailed) override;
    void Cancelled() override;
    void PicturesDone(const std::vector<std::string>& notes) override;
    void PreparationFailed(const std::string& variant, const std::string& report) override;
    bool CatalogueAllowed() override;
    void CatalogueProblems(const std::string& text) override;
    // The question whether to open the folder waits for the run's end, so
    // that it says what the run left out.
    void DeliveredLocally(const std::filesystem::path& folder, int files) override;
    void FtpUploaded(bool sqlOk, bool picturesOk, int files) override;
    void FtpStopped(int copied, int total) override;
    void DeliveryMessage(const std::string& text) override;
    void NetworkUnavailable() override;
    void LoaderFailed(const std::string& lines) override;
    void Status(const std::string& text) override;
    void Progress(int position, int maximum) override;
    void TrayHint(const std::string& text) override;

private:
    RunBoxes& boxes_;
    std::optional<std::filesystem::path> folderToOpen_;  // of a local delivery, until the end
};

// A scheduled run: lines of the log, each with the date and time of the
// clock; nothing is asked (every question is answered No) and nothing shown.
// The lines of the files written wait, each with its time, until the files
// are kept: a run that stops or fails before never names a file that is not
// there, and a stopped one says that its files were not kept.
class LinePresenter : public RunReporter {
public:
    LinePresenter(RunLines& lines, const platform::Clock& clock = platform::SystemClock::Instance())
        : lines_(lines), clock_(clock) {}

    void Began(const std::string& variant) override;
    void Refused(const std::string& text) override;
    void Failed(const std::string& text) override;
    void Stopped() override;
    void FileWritten(int number) override;
    void FilesKept() override;
    void Completed(const std::vector<std::string>& notes, bool deliveryFailed) override;
    void Cancelled() override;
    void PicturesDone(const std::vector<std::string>& notes) override;
    void PreparationFailed(const std::string& variant, const std::string& report) override;
    bool CatalogueAllowed() override;
    void CatalogueProblems(const std::string& text) override;
    void DeliveredLocally(const std::filesystem::path& folder, int files) override;
    void FtpUploaded(bool sqlOk, bool picturesOk, int files) override;
    void FtpStopped(int copied, int total) override;
    void DeliveryMessage(const std::string& text) override;
    void NetworkUnavailable() override;
    void LoaderFailed(const std::string& lines) override;

private:
    void Write(std::string_view text, bool crFirst = false);
    // The two lines that close a run's lines.
    void End();

    RunLines& lines_;
    const platform::Clock& clock_;
    std::string variant_;  // of the run begun last
    // The files written and when, until they are kept.
    std::vector<std::pair<int, platform::DateTime>> written_;
    bool kept_ = false;
};

}  // namespace kestrel
