// The checks before a run: the settings of the variant to run are checked and
// every failed check goes into one report. The same checks serve the
// interactive run ("Выполнить") and a scheduled run; what differs comes in
// through RunMode. A failed preparation is the reporter's
// PreparationFailed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace kestrel {

struct PreparationInput {
    RunMode mode = RunMode::Interactive;
    // The variant's settings as read back from the settings file; the
    // preparation works on this copy only.
    KestrelSettings settings;
    // Position of the variant in the variant list (0 for the first).
    int variantPosition = 0;
    // Where the FTP staging folders live; empty: the private temporary folder.
    std::filesystem::path tempFolder;
    // A scheduled run's log file; empty: none.
    std::filesystem::path logFile;
    // The program's data folder and its settings file, which no clearing may
    // reach; empty: where the program keeps them by default.
    std::filesystem::path dataFolder;
    std::filesystem::path settingsFile;
    // The loader script written into the FTP staging folder; none: not written.
    std::optional<std::string> loaderScript;
    const platform::Clock* clock = &platform::SystemClock::Instance();
};

struct PreparationResult {
    // The failed checks, one message a line (CR LF between them); empty when
    // the run may start.
    std::string report;
    PreparedRun run;
    bool Ok() const { return report.empty(); }
};

// The FTP staging folder a run of the input would use (its temporary folder's
// "UserFiles" of the variant's position); empty for a local delivery.
std::filesystem::path PlannedStagingFolder(const PreparationInput& input);

// The checks. Nothing on disk changes here (but a scheduled run's oversized
// log file): the run makes its folders ready (ReadyRunFolders) once it has
// opened and checked its input. The input's settings become the prepared
// run's (moved, not copied).
PreparationResult PrepareRun(PreparationInput input);

}  // namespace kestrel
