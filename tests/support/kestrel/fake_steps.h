// Steps of a run for tests: each does nothing of its own, and a test replaces
// the ones it looks at (Steps hooks; hooks.pictures = &mine;).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/stage/run_hooks.h"
#include "platform/text/date_time.h"
#include "tests/support/kestrel/recording_reporter.h"

namespace kestrel::testing {

// No product has pictures.
class NoPictures : public ProductPictures {
public:
    void BeginRun(const PreparedRun&) override {}
    std::vector<std::string> Process(const std::string&, const std::filesystem::path&, const std::filesystem::path&,
                                     int&) override {
        return {};
    }
    bool FinishRun(RunReporter&) override { return true; }
    void AbandonRun() noexcept override {}
};

// A catalogue that cannot be read.
class NoYml : public YmlCatalogue {
public:
    std::filesystem::path PictureFolder() const override { return {}; }
    bool Parse(const PreparedRun&, const std::string&, const std::function<void(YmlOffer&)>&,
               std::vector<YmlCategory>&, RunReporter&) override {
        return false;
    }
};

// A delivery whose every upload fails.
class NoFtp : public FtpDelivery {
public:
    bool UploadFiles(const PreparedRun&, Kind, std::vector<std::string>&, RunReporter&) override { return false; }
    void RunSiteLoader(const PreparedRun&, const std::vector<std::string>&, RunReporter&) override {}
    void DeleteUploadedFiles(const PreparedRun&, const std::vector<std::string>&, RunReporter&) override {}
    bool Failed() const override { return false; }
};

// Every step given: the ones above and a preview grid taken as it is.
struct Steps : RunHooks {
    Steps() {
        pictures = &noPictures;
        preview = &grid;
        yml = &noYml;
        ftp = &noFtp;
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    NoPictures noPictures;
    PreviewGrid grid;
    NoYml noYml;
    NoFtp noFtp;
};

// A run, or a preparation and its run, on a handle whose reporter is the
// recorder, presenting in the run's mode with the run's clock; with the steps
// above unless others are given.
inline RunOutcome DoProcess(const PreparedRun& run, RecordingReporter& reporter, const RunHooks& hooks) {
    reporter.PresentAs(run.mode, *run.clock);
    RunControl control(run, RunControl::Borrowed(reporter), RunControl::Borrowed(*run.clock));
    return kestrel::DoProcess(control, hooks);
}
inline RunOutcome DoProcess(const PreparedRun& run, RecordingReporter& reporter) {
    Steps steps;
    return DoProcess(run, reporter, steps);
}
inline PreparationResult PrepareVarsAndStart(const PreparationInput& input, RecordingReporter& reporter,
                                             const RunHooks& hooks) {
    const platform::Clock& clock = input.clock ? *input.clock : platform::SystemClock::Instance();
    reporter.PresentAs(input.mode, clock);
    RunControl control(input, RunControl::Borrowed(reporter), RunControl::Borrowed(clock));
    PreparationResult result;
    result.report = kestrel::PrepareVarsAndStart(control, hooks);
    result.run = control.Run();
    return result;
}
inline PreparationResult PrepareVarsAndStart(const PreparationInput& input, RecordingReporter& reporter) {
    Steps steps;
    return PrepareVarsAndStart(input, reporter, steps);
}

}  // namespace kestrel::testing
