// A run that passed its preparation: what the import run is given.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace kestrel {

struct PreparedRun {
    RunMode mode = RunMode::Interactive;
    // The variant's settings, NamePictFolder normalised.
    KestrelSettings settings;
    // Excel, Text or Yml; Empty in the pictures-only run.
    InputKind inputKind = InputKind::Empty;
    // An interactive run with an empty input file handles pictures only.
    bool picturesOnly = false;
    // The FTP staging folder; empty for a local delivery.
    std::filesystem::path stagingFolder;
    // Position of the variant in the variant list.
    int variantPosition = 0;
    // The run's clock (log lines).
    const platform::Clock* clock = &platform::SystemClock::Instance();
    // Written into the FTP staging folder when the folders are made ready.
    std::optional<std::string> loaderScript;
    // The run's stop (its handle's): the steps hand it to their waits,
    // threads and transfers, so a stop ends them at once.
    std::stop_token stop;
};

}  // namespace kestrel
