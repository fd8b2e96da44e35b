// The import run: reads the price list, writes the SQL files through the SQL
// writer, has the pictures made and delivers the result. One body serves the
// interactive run and the scheduled one; the prepared run says which, and the
// reporter carries what the user sees (message boxes or log lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

class RunReporter;

// How a run ended.
enum class RunEnd {
    Completed,  // went through to its last message
    Refused,    // a message ended it before anything was written (bad input kind, a question answered No)
    Cancelled,  // the preview was not confirmed
    Stopped,    // asked to stop; the files written so far are closed
    Failed,     // an error stopped it (reported through RunReporter::Failure)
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

// Runs a prepared run to its end on the calling thread, with every step given
// (std::logic_error otherwise). The price list is opened and checked (its
// mapped columns must exist) before the run's folders are made ready
// (ReadyRunFolders) and before any file is written; the SQL files take their
// names only when the run completes.
RunOutcome DoProcess(const PreparedRun& run, RunReporter& reporter, const RunHooks& hooks);

}  // namespace kestrel
