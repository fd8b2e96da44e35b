/*
 * Turns the events of a run into what a person gets to see, in two forms behind the same reporter
 * interface. BoxPresenter passes events on to the window's boxes and holds one piece of state, the
 * folder of a local delivery, until Completed asks about it. LinePresenter puts the clock's time
 * before its texts and closes a run with end lines, whose variant name Began or PreparationFailed
 * has stored. Began comes first in a logged run, since it also resets the file lines that
 * FileWritten collects and FilesKept writes out.
 */
#include "kestrel/core/stage/run_presenters.h"

#include <utility>

#include "kestrel/core/stage/run_log_lines.h"
#include "kestrel/core/stage/run_messages.h"

namespace kestrel {

namespace {

std::string S(std::string_view text) { return std::string(text); }

}  // namespace

// ---- BoxPresenter -------------------------------------------------------------------

void BoxPresenter::Began(const std::string&) {}

void BoxPresenter::Refused(const std::string& text) { boxes_.Error(text, S(kErrorCaption)); }

void BoxPresenter::Failed(const std::string& text) { boxes_.Failure(text); }

void BoxPresenter::Stopped() {}

void BoxPresenter::FileWritten(int) {}

void BoxPresenter::Completed(const std::vector<std::string>& notes, bool deliveryFailed) {
    // A delivery that failed has said so; the run is not "done".
    if (deliveryFailed) return;
    // The first message that says the run is done says what it left out.
    if (const std::optional<std::filesystem::path> folder = std::exchange(folderToOpen_, std::nullopt)) {
        // The question already carries the notes, so the box after it has none. That box follows
        // either answer; only the opening of the folder depends on Yes.
        if (boxes_.Ask(OpenFolderQuestion(notes), S(kConfirmCaption))) boxes_.OpenFolder(*folder);
        boxes_.Info(S(kImportDoneMessage), S(kOrvalisCaption));
        return;
    }
    std::string text(kImportDoneMessage);
    for (const std::string& n : notes) text += "\r\n" + n;
    boxes_.Info(text, S(kOrvalisCaption));
}

void BoxPresenter::Cancelled() { boxes_.Info(S(kImportCancelledMessage), S(kOrvalisCaption)); }

void BoxPresenter::PicturesDone(const std::vector<std::string>& notes) {
    std::string text(kPicturesDoneMessage);
    for (const std::string& n : notes) text += "\r\n" + n;
    boxes_.Info(text, S(kKestrelCaption));
}

void BoxPresenter::PreparationFailed(const std::string&, const std::string& report) {
    boxes_.Error(report, S(kErrorCaption));
}

bool BoxPresenter::CatalogueAllowed() { return boxes_.Ask(S(kYmlPermissionQuestion), S(kKestrelCaption)); }

void BoxPresenter::CatalogueProblems(const std::string& text) { boxes_.Error(text, S(kErrorCaption)); }

// Only remembers the folder: nothing is shown until Completed takes it, and a second delivery
// before that replaces the first.
void BoxPresenter::DeliveredLocally(const std::filesystem::path& folder, int) { folderToOpen_ = folder; }

void BoxPresenter::FtpUploaded(bool sqlOk, bool, int) {
    // The picture pass is not reported.
    if (!sqlOk) boxes_.Error(S(kFtpUploadFailedMessage), S(kErrorCaption));
}

// The window is closing: nothing to show.
void BoxPresenter::FtpStopped(int, int) {}

void BoxPresenter::DeliveryMessage(const std::string& text) { boxes_.Info(text, S(kDeliveryCaption)); }

void BoxPresenter::NetworkUnavailable() { boxes_.Info(S(kNetworkUnavailableMessage), S(kDeliveryCaption)); }

void BoxPresenter::LoaderFailed(const std::string& lines) { boxes_.Error(lines, S(kErrorCaption)); }

void BoxPresenter::Status(const std::string& text) { boxes_.Status(text); }

void BoxPresenter::Progress(int position, int maximum) {
    // The base call records the position that CurrentProgress returns and later status steps count
    // on from; without it only the bar on screen would move.
    RunReporter::Progress(position, maximum);
    boxes_.Progress(position, maximum);
}

void BoxPresenter::TrayHint(const std::string& text) { boxes_.TrayHint(text); }

// ---- LinePresenter ------------------------------------------------------------------

void LinePresenter::Write(std::string_view text, bool crFirst) { lines_.Line(LogLine(clock_, text, crFirst)); }

void LinePresenter::End() {
    // The end line is written with crFirst, which puts a carriage return before its time; the
    // separator after it has none.
    Write(RunEndText(variant_), true);
    Write(kLogSeparator);
}

void LinePresenter::Began(const std::string& variant) {
    variant_ = variant;
    // Drops what an earlier run left waiting, so that one run's files are not logged under the
    // next.
    written_.clear();
    kept_ = false;
    Write(kLogSeparator);
    Write(RunStartText(variant_));
}

void LinePresenter::Refused(const std::string& text) {
    Write("  " + text);
    End();
}

void LinePresenter::Failed(const std::string& text) {
    written_.clear();
    Write("  " + text);
    End();
}

void LinePresenter::Stopped() {
    written_.clear();
    // Once the files are kept, the text that new files were not saved would be untrue, so only the
    // end lines follow.
    if (!kept_) Write(kRunStoppedText);
    End();
}

void LinePresenter::FileWritten(int number) {
    // After FilesKept a file is logged at once; before it, the number and the present time wait as
    // a pair.
    if (kept_)
        lines_.Line(LogLine(clock_.Now(), WrittenFileText(number)));
    else
        written_.emplace_back(number, clock_.Now());
}

void LinePresenter::FilesKept() {
    kept_ = true;
    // Uses the time saved with the number, not the clock's present time, which may be minutes
    // later.
    for (const auto& [number, at] : written_) lines_.Line(LogLine(at, WrittenFileText(number)));
    written_.clear();
}

void LinePresenter::Completed(const std::vector<std::string>& notes, bool) {
    for (const std::string& n : notes) Write("  " + n);
    End();
}

void LinePresenter::Cancelled() {
    written_.clear();
    Write("  " + S(kImportCancelledMessage));
    End();
}

void LinePresenter::PicturesDone(const std::vector<std::string>& notes) {
    for (const std::string& n : notes) Write("  " + n);
    Write("  " + S(kPicturesDoneMessage));
    End();
}

void LinePresenter::PreparationFailed(const std::string& variant, const std::string& report) {
    variant_ = variant;
    Write(kLogSeparator);
    Write(RunStartText(variant_));
    Write("  " + report);
    // Written here and not through End, because this end line has no carriage return before its
    // time.
    Write(RunEndText(variant_));
    Write(kLogSeparator);
}

bool LinePresenter::CatalogueAllowed() { return false; }

void LinePresenter::CatalogueProblems(const std::string& text) { Write("  " + text); }

void LinePresenter::DeliveredLocally(const std::filesystem::path&, int files) {
    Write("  В локальную папку скопировано " + std::to_string(files) + " файлов!", true);
}

void LinePresenter::FtpUploaded(bool sqlOk, bool picturesOk, int files) {
    // An sql failure hides a picture failure: with both flags false only the sql line is written,
    // and the file count appears only when both went through.
    if (!sqlOk)
        Write("  Неудачная попытка копирования sql-файлов на ftp!", true);
    else if (!picturesOk)
        Write("  Неудачная попытка копирования файлов изображений на ftp!", true);
    else
        Write("  На ftp скопировано " + std::to_string(files) + " файлов!", true);
}

void LinePresenter::FtpStopped(int copied, int total) {
    Write("  Выполнение остановлено, на ftp скопировано " + std::to_string(copied) + " файлов из " +
              std::to_string(total) + ".",
          true);
}

// The delivery's own lines follow the time without a blank.
void LinePresenter::DeliveryMessage(const std::string& text) { Write(text, true); }

void LinePresenter::NetworkUnavailable() { Write("  " + S(kNetworkUnavailableMessage), true); }

void LinePresenter::LoaderFailed(const std::string& lines) { Write(lines, true); }

}  // namespace kestrel
