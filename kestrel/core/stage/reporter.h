// How a run talks to whoever started it: message boxes and the status bar in
// the main window, log lines in a scheduled run, a recorder in tests. The run
// itself never touches a widget.
#pragma once

#include <filesystem>
#include <string>

namespace kestrel {

class RunReporter {
public:
    virtual ~RunReporter() = default;

    // A message box with an OK button: an error, and a plain message.
    virtual void Error(const std::string& text, const std::string& caption) = 0;
    virtual void Info(const std::string& text, const std::string& caption) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const std::string& question, const std::string& caption) = 0;
    // An error that stopped the run (a file that cannot be read or written, a
    // number that is not one): the window shows it in its plain error box.
    virtual void Failure(const std::string& text) = 0;

    // The status text, and the progress bar's position out of maximum. The
    // window lets its pending events run from here, by time (about every 50
    // ms), so the run may call this once per row.
    virtual void Status(const std::string& text) = 0;
    virtual void Progress(int position, int maximum) = 0;
    // The status text plus one step of the progress bar, which starts again
    // from 0 of 100 when it is full.
    virtual void UpFormInfo(const std::string& text) { Status(text); }

    // The hint of the program's notification-area icon.
    virtual void TrayHint(const std::string& text) { (void)text; }

    // One line of a scheduled run's log, date and time included.
    virtual void Log(const std::string& line) { (void)line; }

    // Opens a folder in the desktop's file manager.
    virtual void OpenFolder(const std::filesystem::path& folder) { (void)folder; }

    // True once the run is asked to stop through its run control (the window
    // is closing, the scheduler stops); the run stops at its next row and
    // closes its files.
    virtual bool ShouldStop() const { return false; }
};

}  // namespace kestrel
