// The picture step of a run: for each product, its source pictures are found
// and copied under their three names in row order (so the names, the copy
// counter and the base-name lists never depend on timing), and the pixel work
// on the copies (conversion, watermark, shrink) is handed to a pool of
// workers, one per core.
//
// One target file is written by one worker only: a later row that names the
// same target (two rows with the same article, "AB 12" beside "AB_12") takes
// it over, the earlier work on it dropped or waited for, so the later row wins
// as in a run one row at a time. A copy is not made from a file that pending
// work is still to write, nor over a file it is still to read.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/pictures/picture_processing.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/settings/settings.h"

namespace kestrel {

// The status text while the pool finishes: "Обработка изображений: N из M".
std::string PictureProgressText(int done, int total);

class PictureStep : public ProductPictures {
public:
    // workers: 0 for one per core.
    explicit PictureStep(int workers = 0);
    ~PictureStep() override;
    PictureStep(const PictureStep&) = delete;
    PictureStep& operator=(const PictureStep&) = delete;

    void BeginRun(const PreparedRun& run) override;
    std::vector<std::string> Process(const std::string& article, const std::filesystem::path& outputRoot,
                                     const std::filesystem::path& sourceFolder, int& copies) override;
    bool FinishRun(RunReporter& reporter) override;
    void AbandonRun() noexcept override;

    // Tests: workers take no work until released, so the order of hand-overs
    // can be set up.
    void HoldWorkers(bool hold);

private:
    struct Job;
    void StartWorkers();
    void StopWorkers() noexcept;
    void WorkerLoop();
    void ThrowPendingError();
    // Waits (lock held) until no unfinished work writes path.
    void WaitForWritersOf(std::unique_lock<std::mutex>& lock, const std::string& path);
    // Takes path over for a new copy: queued work drops it, running work or
    // work that reads it is waited for.
    void ClaimTarget(std::unique_lock<std::mutex>& lock, const std::string& path);

    int workerCount_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workDone_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::shared_ptr<Job>> unfinished_;
    bool stopping_ = false;
    bool held_ = false;
    std::exception_ptr error_;
    int handedOver_ = 0;
    int finished_ = 0;

    // The run's settings.
    KestrelSettings settings_;
    RunMode mode_ = RunMode::Interactive;
    bool picturesOnly_ = false;
    std::shared_ptr<const PictureWork> work_;
    std::exception_ptr settingsError_;
};

}  // namespace kestrel
