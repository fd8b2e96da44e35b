#include "kestrel/core/pictures/product_pictures.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/error_text.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "platform/concurrency/process_workers.h"
#include "platform/files/atomic_file.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

struct PictureStep::Job {
    std::uint64_t number = 0;  // in the run's group; set before the job can begin
    fs::path source;
    std::string sourceKey;
    std::vector<CopyFile> copies;
    std::vector<std::string> targetKeys;
    bool begun = false;
};

namespace {

// The form under which two paths naming one file compare equal.
std::string KeyOf(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path).lexically_normal();
    return p.string();
}

// The owner of a target taken over by a copy that no job works on (yet).
constexpr std::uint64_t kNoJob = 0;

// The status text's update interval while the step waits for its pictures.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The pictures a run has in hand at most (queued or being made): the rows
// wait for them beyond, so a list with pictures for every one of its many
// products holds no more of them in memory than these.
constexpr std::size_t kMostInHand = 1024;

}  // namespace

std::string PictureProgressText(int done, int total) {
    return "Обработка изображений: " + std::to_string(done) + " из " + std::to_string(total);
}

PictureStep::PictureStep(int workers, platform::ByteBudget* memory)
    : workers_(workers > 0 ? workers : 0), memory_(memory ? *memory : platform::PictureMemoryBudget()) {}

PictureStep::~PictureStep() { AbandonRun(); }

void PictureStep::HoldWorkers(bool hold) {
    held_ = hold;
    if (group_) group_->Hold(hold);
}

void PictureStep::BeginRun(const PreparedRun& run) {
    AbandonRun();
    settings_ = run.settings;
    mode_ = run.mode;
    picturesOnly_ = run.mode == RunMode::Interactive && run.picturesOnly;
    work_.reset();
    settingsError_ = nullptr;
    try {
        work_ = std::make_shared<const PictureWork>(ReadPictureWork(settings_));
    } catch (...) {
        // Said when the first picture is to be worked, as a run one row at a
        // time would.
        settingsError_ = std::current_exception();
    }
    articles_.reset();
    index_.reset();
    {
        std::lock_guard lock(mutex_);
        skipped_ = {};
        firstSkipped_ = {};
    }
    if (work_) {
        stop_ = run.stop;
        group_.emplace(platform::PicturePool(), workers_, run.stop);
        if (held_) group_->Hold(true);
    }
}

std::shared_ptr<PictureStep::Job> PictureStep::WriterOf(const std::string& key) {
    const auto owner = owner_.find(key);
    if (owner == owner_.end() || owner->second == kNoJob) return nullptr;
    const auto job = unfinished_.find(owner->second);
    if (job == unfinished_.end() || group_->Finished(job->first)) return nullptr;  // ended, or dropped
    return job->second;
}

void PictureStep::WaitForWritersOf(const std::string& key) {
    if (!group_) return;
    for (;;) {
        std::uint64_t writer = kNoJob;
        {
            std::lock_guard lock(mutex_);
            if (const std::shared_ptr<Job> job = WriterOf(key)) writer = job->number;
        }
        if (writer == kNoJob) return;
        group_->WaitFinished(writer);
    }
}

void PictureStep::ClaimTarget(const std::string& key) {
    for (;;) {
        std::uint64_t wait = kNoJob;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [number, job] : unfinished_) {
                if (job->sourceKey == key && !group_->Finished(number)) {  // it still reads that file
                    wait = number;
                    break;
                }
            }
            if (wait == kNoJob) {
                const std::shared_ptr<Job> writer = group_ ? WriterOf(key) : nullptr;
                if (!writer || !writer->begun) {
                    // The later row takes the name over: a job not begun leaves it out.
                    owner_[key] = kNoJob;
                    return;
                }
                wait = writer->number;
            }
        }
        group_->WaitFinished(wait);
    }
}

void PictureStep::Work(const std::shared_ptr<Job>& job, std::stop_token stop) {
    std::vector<CopyFile> copies;
    {
        std::lock_guard lock(mutex_);
        job->begun = true;
        for (std::size_t i = 0; i < job->copies.size(); ++i) {
            const auto owner = owner_.find(job->targetKeys[i]);
            if (owner != owner_.end() && owner->second == job->number) copies.push_back(job->copies[i]);
        }
    }
    struct Ended {
        PictureStep& step;
        const Job& job;
        ~Ended() {
            std::lock_guard lock(step.mutex_);
            step.unfinished_.erase(job.number);
            for (const std::string& key : job.targetKeys) {
                const auto owner = step.owner_.find(key);
                if (owner != step.owner_.end() && owner->second == job.number) step.owner_.erase(owner);
            }
        }
    } ended{*this, *job};
    // The copies, each whole or not at all: one cut short (a full disk, a
    // file-size limit) leaves nothing.
    std::vector<CopyFile> made;
    std::vector<FailedCopy> failed;
    for (const CopyFile& c : copies) {
        if (stop.stop_requested()) return;  // the run is ending: its new files go
        try {
            platform::CopyFileContentsUnsynced(job->source, c.file);
            made.push_back(c);
        } catch (const platform::FileWriteError& e) {
            failed.push_back({c.file, CopyFailureReason(e)});
        }
    }
    try {
        // A stop while it waits for memory leaves the copies as copied: the
        // run is ending.
        ProcessCopies(job->source, made, *work_, PictureMemory{&memory_, stop}, &failed);
    } catch (const PictureStepError&) {
        throw;  // the run ends: the group drops what is not begun
    } catch (const std::exception& e) {
        throw PictureStepError("Ошибка при обработке изображения \"" + job->source.string() +
                               "\": " + common::ErrorText(e));
    }
    if (failed.empty()) return;
    // The first in the run's order is named, whichever worker came first.
    const auto place = [&](const FailedCopy& f) {
        std::size_t i = 0;
        while (i < job->copies.size() && job->copies[i].file != f.file) ++i;
        return std::make_pair(job->number, i);
    };
    std::lock_guard lock(mutex_);
    for (const FailedCopy& f : failed) {
        const std::pair<std::uint64_t, std::size_t> at = place(f);
        if (skipped_.count++ == 0 || at < firstSkipped_) {
            firstSkipped_ = at;
            skipped_.first = f.file.filename().string();
            skipped_.reason = f.reason;
        }
    }
}

PictureStep::Skipped PictureStep::SkippedCopies() const {
    std::lock_guard lock(mutex_);
    return skipped_;
}

void PictureStep::KnowArticles(std::vector<std::string> articles) {
    articles_ = std::move(articles);
    index_.reset();
}

fs::path PictureStep::OutFolder(const fs::path& outputRoot) const {
    const fs::path root = outputRoot.empty() ? fs::path(platform::Trim(settings_.OutFolder)) : outputRoot;
    const std::string pictName = settings_.NamePictFolder.empty() ? std::string(kDefaultPictureFolderName)
                                                                   : settings_.NamePictFolder;
    return root / pictName;
}

std::vector<std::string> PictureStep::Process(const std::string& article, const fs::path& outputRoot,
                                              const fs::path& sourceFolder, int& copies) {
    if (group_) group_->ThrowIfFailed();
    if (platform::Trim(article).empty()) return {};
    fs::path folder = sourceFolder;
    if (folder.empty()) {
        const std::string pictures = platform::Trim(settings_.PictureFolder);
        if (pictures.empty()) return {};  // no picture folder: no pictures
        folder = pictures;
    }
    // The folder is listed once for the run; the picture folder's files go to
    // the longest article of the run that matches them.
    if (!index_ || index_->Folder().native() != folder.native())
        index_.emplace(folder, settings_.TmplNamePict, picturesOnly_,
                       sourceFolder.empty() && articles_ ? &*articles_ : nullptr);
    const std::vector<fs::path> found = index_->Find(article);
    return CopyPictures(article, outputRoot, folder, found, copies);
}

std::vector<std::string> PictureStep::ProcessFiles(const std::string& article, const fs::path& outputRoot,
                                                   const fs::path& sourceFolder,
                                                   const std::vector<std::string>& files, int& copies) {
    if (group_) group_->ThrowIfFailed();
    if (platform::Trim(article).empty() || sourceFolder.empty()) return {};
    // The names the reader gave: only those of them that it could fetch.
    std::vector<fs::path> found;
    for (const std::string& name : files) {
        const fs::path file = sourceFolder / name;
        std::error_code ec;
        if (fs::path(name).has_parent_path() || !fs::is_regular_file(file, ec)) continue;
        if (std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
    }
    return CopyPictures(article, outputRoot, sourceFolder, found, copies);
}

std::vector<std::string> PictureStep::CopyPictures(const std::string& article, const fs::path& outputRoot,
                                                   const fs::path& folder, const std::vector<fs::path>& found,
                                                   int& copies) {
    const bool interactive = mode_ == RunMode::Interactive;
    const fs::path outFolder = OutFolder(outputRoot);
    PictureNaming naming;
    naming.blanksToUnderscores = interactive;
    naming.picturesOnly = picturesOnly_;
    naming.ymlNames = interactive;
    const ProductPicturePlan plan = PlanProductPictures(article, found, folder, naming);
    if (!plan.sources.empty() && !group_) {
        // The step's settings cannot be read: said at the first picture.
        if (settingsError_) std::rethrow_exception(settingsError_);
        throw std::logic_error("PictureStep: the run was not begun");
    }

    std::vector<std::vector<bool>> written;
    for (const PlannedSource& s : plan.sources) {
        auto job = std::make_shared<Job>();
        job->source = s.source;
        job->sourceKey = KeyOf(s.source);
        written.emplace_back(s.copies.size(), false);
        WaitForWritersOf(job->sourceKey);
        for (std::size_t i = 0; i < s.copies.size(); ++i) {
            const fs::path target = outFolder / s.copies[i].name;
            const std::string key = KeyOf(target);
            ClaimTarget(key);
            // No job touches the target now, nor begins to before this one.
            if (key == job->sourceKey) continue;
            written.back()[i] = true;
            ++copies;
            job->copies.push_back({target, s.copies[i].kind});
            job->targetKeys.push_back(key);
        }
        if (job->copies.empty()) continue;
        while (group_->Unfinished() >= kMostInHand && !stop_.stop_requested()) group_->WaitFor(kProgressInterval);
        // The copies are made by the job: the rows go on meanwhile. Numbered
        // and owning its targets before it can begin.
        std::lock_guard lock(mutex_);
        job->number = group_->Submit([this, job](std::uint64_t, std::stop_token stop) { Work(job, stop); });
        unfinished_[job->number] = job;
        for (const std::string& key : job->targetKeys) owner_[key] = job->number;
    }
    return BaseNamesOfCopies(plan, written);
}

bool PictureStep::FinishRun(RunReporter& reporter) {
    while (group_) {
        const bool last = group_->Unfinished() == 0;  // a failure is known by then
        if (const std::exception_ptr failure = group_->Failure()) {
            AbandonRun();
            std::rethrow_exception(failure);
        }
        // The pass over the pictures shows how many are done, from the first
        // (also when they were all done already) to the last.
        const platform::JobGroup::Progress p = group_->Counts();
        const int done = static_cast<int>(p.done);
        const int total = static_cast<int>(p.submitted);
        if (total > 0) {
            reporter.Status(PictureProgressText(done, total));
            reporter.Progress(done, total);
        }
        // A stop drops what was not begun (none is then unfinished): asked
        // before the end is taken as the end.
        if (stop_.stop_requested()) {
            AbandonRun();
            return false;
        }
        if (last) break;
        // Woken by each finished picture; the time-out keeps the status and
        // the progress moving meanwhile.
        group_->WaitFor(kProgressInterval);
    }
    AbandonRun();  // nothing left: the run's group goes
    reporter.Status("");
    return true;
}

void PictureStep::AbandonRun() noexcept {
    if (group_) {
        group_->Abandon();
        group_.reset();
    }
    std::lock_guard lock(mutex_);
    unfinished_.clear();
    owner_.clear();
}

}  // namespace kestrel
