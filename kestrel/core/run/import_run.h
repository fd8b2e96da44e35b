// The import run: reads the price list, writes the SQL files through the SQL
// writer, has the pictures made and delivers the result. One body serves the
// interactive run and the scheduled one; the prepared run's mode decides the
// rules that differ (trimming, separators, the preview and the YML catalogue),
// and the run tells its reporter what happened, which decides what the user
// sees (message boxes or log lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

// How a run ended.
enum class RunEnd {
    Completed,  // went through to its last message
    Refused,    // a message ended it before anything was written (bad input kind, a question answered No)
    Cancelled,  // the preview was not confirmed
    Stopped,    // asked to stop; its unfinished files are dropped (never a failure)
    Failed,     // an error stopped it (reported through RunReporter::Failed)
};

struct RunOutcome {
    RunEnd end = RunEnd::Completed;
    // The run's file counter: upload files created plus picture copies made.
    int fileCounter = 0;
    int productsWritten = 0;
    // Names under which the SQL files were uploaded (FTP delivery).
    std::vector<std::string> uploadedFiles;
};

// The base names of a picture folder's entries for the pictures-only run:
// every "_big.jpg", then "s.jpg", then ".jpg" removed (any letter case), each
// name once (letter case ignored), in listing order.
std::vector<std::string> PictureBaseNames(const std::vector<std::string>& entries);

// Runs the handle's prepared run to its end on the calling thread, with every
// step given (std::logic_error otherwise); settings, mode, clock, stop and
// reporter come from the handle. The price list is opened and checked (its
// mapped columns must exist) before the run's folders are made ready
// (ReadyRunFolders) and before any file is written; the SQL files take their
// names only when the run completes. A stop drops the unfinished files at
// once and leaves the previous run's files as they were; an error met while
// stopping is part of the stop, not a failure.
RunOutcome DoProcess(RunControl& control, const RunHooks& hooks);

}  // namespace kestrel
