#include "kestrel/core/pictures/product_pictures.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "platform/imaging/imaging.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

struct PictureStep::Job {
    fs::path source;
    std::string sourceKey;
    std::vector<CopyFile> copies;
    std::vector<std::string> targetKeys;
    std::vector<bool> dropped;  // taken over by a later row before this work began
    bool running = false;
    bool done = false;
};

namespace {

// The form under which two paths naming one file compare equal.
std::string KeyOf(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path).lexically_normal();
    return p.string();
}

// The cores this process may run on (a run started under taskset gets fewer).
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

std::string PictureProgressText(int done, int total) {
    return "Обработка изображений: " + std::to_string(done) + " из " + std::to_string(total);
}

PictureStep::PictureStep(int workers)
    : workerCount_(workers > 0 ? workers : UsableCores()) {}

PictureStep::~PictureStep() { AbandonRun(); }

void PictureStep::HoldWorkers(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = hold;
    }
    workAvailable_.notify_all();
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = nullptr;
        handedOver_ = finished_ = 0;
        stopping_ = false;
    }
    if (work_ && work_->convert) StartWorkers();
}

void PictureStep::StartWorkers() {
    if (!threads_.empty()) return;
    // The workers share the cores; each picture's own operations run on one.
    if (workerCount_ > 1) platform::SetPictureThreads(1);
    for (int i = 0; i < workerCount_; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

void PictureStep::StopWorkers() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void PictureStep::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [this] { return stopping_ || (!held_ && !queue_.empty()); });
        if (queue_.empty() || held_) {
            if (stopping_) return;
            continue;
        }
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        job->running = true;
        std::vector<CopyFile> copies;
        for (std::size_t i = 0; i < job->copies.size(); ++i)
            if (!job->dropped[i]) copies.push_back(job->copies[i]);
        const std::shared_ptr<const PictureWork> work = work_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            ProcessCopies(job->source, copies, *work);
        } catch (const PictureStepError&) {
            failure = std::current_exception();
        } catch (const std::exception& e) {
            failure = std::make_exception_ptr(
                PictureStepError("Ошибка при обработке изображения \"" + job->source.string() + "\": " + e.what()));
        }
        lock.lock();
        job->done = true;
        ++finished_;
        unfinished_.erase(std::remove(unfinished_.begin(), unfinished_.end(), job), unfinished_.end());
        if (failure && !error_) {
            // The run ends: what is still queued is not worked.
            error_ = failure;
            for (const std::shared_ptr<Job>& j : queue_) {
                j->done = true;
                unfinished_.erase(std::remove(unfinished_.begin(), unfinished_.end(), j), unfinished_.end());
            }
            queue_.clear();
        }
        workDone_.notify_all();
    }
}

void PictureStep::ThrowPendingError() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) std::rethrow_exception(error_);
}

void PictureStep::WaitForWritersOf(std::unique_lock<std::mutex>& lock, const std::string& path) {
    workDone_.wait(lock, [&] {
        for (const std::shared_ptr<Job>& j : unfinished_)
            for (std::size_t i = 0; i < j->targetKeys.size(); ++i)
                if (!j->dropped[i] && j->targetKeys[i] == path) return false;
        return true;
    });
}

void PictureStep::ClaimTarget(std::unique_lock<std::mutex>& lock, const std::string& path) {
    workDone_.wait(lock, [&] {
        for (const std::shared_ptr<Job>& j : unfinished_) {
            if (j->sourceKey == path) return false;  // it still reads that file
            for (std::size_t i = 0; i < j->targetKeys.size(); ++i) {
                if (j->dropped[i] || j->targetKeys[i] != path) continue;
                if (j->running) return false;
                j->dropped[i] = true;  // the later row takes the name over
            }
        }
        return true;
    });
}

std::vector<std::string> PictureStep::Process(const std::string& article, const fs::path& outputRoot,
                                              const fs::path& sourceFolder, int& copies) {
    ThrowPendingError();
    if (platform::Trim(article).empty()) return {};
    const bool interactive = mode_ == RunMode::Interactive;
    fs::path folder = sourceFolder;
    if (folder.empty()) {
        const std::string pictures = platform::Trim(settings_.PictureFolder);
        if (pictures.empty()) return {};  // no picture folder: no pictures
        folder = pictures;
    }
    const fs::path root = outputRoot.empty() ? fs::path(platform::Trim(settings_.OutFolder)) : outputRoot;
    const std::string pictName = settings_.NamePictFolder.empty() ? std::string(kDefaultPictureFolderName)
                                                                   : settings_.NamePictFolder;
    const fs::path outFolder = root / pictName;

    const std::vector<fs::path> found =
        FindProductPictures(folder, article, settings_.TmplNamePict, picturesOnly_);
    PictureNaming naming;
    naming.blanksToUnderscores = interactive;
    naming.picturesOnly = picturesOnly_;
    naming.ymlNames = interactive;
    const ProductPicturePlan plan = PlanProductPictures(article, found, folder, naming);
    const bool convert = settings_.ConvertPicture;
    if (convert && !plan.sources.empty() && settingsError_) std::rethrow_exception(settingsError_);

    std::vector<std::vector<bool>> written;
    for (const PlannedSource& s : plan.sources) {
        auto job = std::make_shared<Job>();
        job->source = s.source;
        job->sourceKey = KeyOf(s.source);
        written.emplace_back(s.copies.size(), false);
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForWritersOf(lock, job->sourceKey);
        for (std::size_t i = 0; i < s.copies.size(); ++i) {
            const fs::path target = outFolder / s.copies[i].name;
            const std::string key = KeyOf(target);
            ClaimTarget(lock, key);
            // The copy itself is quick; the pool's bookkeeping stays consistent
            // while it is made.
            std::error_code ec;
            if (key == job->sourceKey || !fs::copy_file(s.source, target, fs::copy_options::overwrite_existing, ec) ||
                ec)
                continue;  // a copy that cannot be made is skipped
            written.back()[i] = true;
            ++copies;
            job->copies.push_back({target, s.copies[i].kind});
            job->targetKeys.push_back(key);
            job->dropped.push_back(false);
        }
        if (!convert || job->copies.empty()) continue;
        unfinished_.push_back(job);
        queue_.push_back(job);
        ++handedOver_;
        lock.unlock();
        workAvailable_.notify_one();
    }
    return BaseNamesOfCopies(plan, written);
}

bool PictureStep::FinishRun(RunReporter& reporter) {
    for (;;) {
        int done = 0, total = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (error_) {
                lock.unlock();
                AbandonRun();
                std::lock_guard<std::mutex> again(mutex_);
                std::rethrow_exception(error_);
            }
            if (unfinished_.empty()) break;
            // Woken by each finished picture; the time-out only keeps the
            // window's events running meanwhile.
            workDone_.wait_for(lock, std::chrono::milliseconds(50));
            done = finished_;
            total = handedOver_;
        }
        reporter.Status(PictureProgressText(done, total));
        reporter.Progress(done, std::max(total, 1));
        if (reporter.ShouldStop()) {
            AbandonRun();
            return false;
        }
    }
    StopWorkers();
    reporter.Status("");
    return true;
}

void PictureStep::AbandonRun() noexcept {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (const std::shared_ptr<Job>& j : queue_) {
            j->done = true;
            unfinished_.erase(std::remove(unfinished_.begin(), unfinished_.end(), j), unfinished_.end());
        }
        queue_.clear();
    }
    workAvailable_.notify_all();
    StopWorkers();
    std::lock_guard<std::mutex> lock(mutex_);
    unfinished_.clear();
}

}  // namespace kestrel
