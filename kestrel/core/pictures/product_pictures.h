// The picture step of a run: for each product, its source pictures are found
// and their copies named in row order (so the names, the copy counter and the
// base-name lists never depend on timing); the copies themselves and the pixel
// work on them (conversion, watermark, shrink) are handed to the process's
// picture pool as a group of the run's own, numbered in row order. The rows
// go on meanwhile, and the run's pass over its pictures shows how many are
// done. A worker reserves what its picture will hold in the process's picture
// memory budget before it decodes it, so the pictures in hand at once stay
// within that budget whatever the number of cores and runs.
//
// One target file is written by one job only: the later row that names the
// same target (two rows with the same article, "AB 12" beside "AB_12") takes
// it over, so the later job number wins as in a run one row at a time: a job
// not begun leaves out the targets a later job took, a job begun is waited
// for. No job is given a source that pending work is still to write, nor a
// target that pending work is still to read.
//
// A copy is written under a temporary name and takes its own when it is
// whole; a copy that cannot be made, or whose conversion fails, leaves no
// file and is counted with its reason (SkippedCopies).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrel/core/pictures/picture_index.h"
#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/pictures/picture_processing.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/settings/settings.h"
#include "platform/concurrency/byte_budget.h"
#include "platform/concurrency/job_pool.h"

namespace kestrel {

// The status text while the pool finishes: "Обработка изображений: N из M".
std::string PictureProgressText(int done, int total);

class PictureStep : public ProductPictures {
public:
    // workers: at most this many of the run's pictures worked at once; 0 for
    // as many as the picture pool has workers (one per usable core).
    // memory: the budget the workers reserve each picture's memory in before
    // they decode it; null for the process's (shared by every run).
    explicit PictureStep(int workers = 0, platform::ByteBudget* memory = nullptr);
    ~PictureStep() override;
    PictureStep(const PictureStep&) = delete;
    PictureStep& operator=(const PictureStep&) = delete;

    void BeginRun(const PreparedRun& run) override;
    std::vector<std::string> Process(const std::string& article, const std::filesystem::path& outputRoot,
                                     const std::filesystem::path& sourceFolder, int& copies) override;
    std::vector<std::string> ProcessFiles(const std::string& article, const std::filesystem::path& outputRoot,
                                          const std::filesystem::path& sourceFolder,
                                          const std::vector<std::string>& files, int& copies) override;
    void KnowArticles(std::vector<std::string> articles) override;
    bool FinishRun(RunReporter& reporter) override;
    void AbandonRun() noexcept override;
    Skipped SkippedCopies() const override;

    // Tests: no work begins until released, so the order of hand-overs can be
    // set up.
    void HoldWorkers(bool hold);

private:
    struct Job;
    // The job that is to write `key` last, if one may still do so (lock held).
    std::shared_ptr<Job> WriterOf(const std::string& key);
    // Waits until no unfinished job writes `key`.
    void WaitForWritersOf(const std::string& key);
    // Takes `key` over for a new copy: a job not begun leaves it out, a job
    // begun or one that still reads it is waited for.
    void ClaimTarget(const std::string& key);
    void Work(const std::shared_ptr<Job>& job, std::stop_token stop);
    // The copies of the found pictures (Process, ProcessFiles).
    std::vector<std::string> CopyPictures(const std::string& article, const std::filesystem::path& outputRoot,
                                          const std::filesystem::path& folder,
                                          const std::vector<std::filesystem::path>& found, int& copies);
    // Where the copies of a run go.
    std::filesystem::path OutFolder(const std::filesystem::path& outputRoot) const;

    int workers_;
    platform::ByteBudget& memory_;
    bool held_ = false;
    // The run's stop: it drops the group's jobs not begun.
    std::stop_token stop_;
    std::optional<platform::JobGroup> group_;  // the run's jobs in the picture pool

    mutable std::mutex mutex_;  // guards what follows; the jobs take it when they begin and end
    std::map<std::uint64_t, std::shared_ptr<Job>> unfinished_;  // by job number
    std::unordered_map<std::string, std::uint64_t> owner_;     // target -> number of the job to write it
    Skipped skipped_;                                           // of the run
    std::pair<std::uint64_t, std::size_t> firstSkipped_;        // its job and copy

    // The run's settings.
    KestrelSettings settings_;
    RunMode mode_ = RunMode::Interactive;
    bool picturesOnly_ = false;
    std::shared_ptr<const PictureWork> work_;
    std::exception_ptr settingsError_;
    // The run's articles (KnowArticles) and, once asked, the run's one
    // listing of the folder its pictures are looked for in.
    std::optional<std::vector<std::string>> articles_;
    std::optional<PictureFolderIndex> index_;
};

}  // namespace kestrel
