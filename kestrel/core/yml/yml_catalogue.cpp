#include "kestrel/core/yml/yml_catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "common/clear_folder.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/yml/yml_reader.h"
#include "platform/files/folders.h"
#include "platform/files/atomic_file.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// A size as a user reads it: "4 ГиБ", "512 КиБ", "1000 байт".
std::string SizeText(std::int64_t bytes) {
    const std::pair<std::int64_t, const char*> units[] = {
        {std::int64_t{1} << 30, " ГиБ"}, {std::int64_t{1} << 20, " МиБ"}, {std::int64_t{1} << 10, " КиБ"}};
    for (const auto& [unit, name] : units)
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + name;
    return std::to_string(bytes) + " байт";
}

using Clock = std::chrono::steady_clock;
// Status and tray updates at most this often.
constexpr auto kUpdateInterval = std::chrono::milliseconds(50);
// Offers waiting for their pictures; more wait for the oldest one.
constexpr std::size_t kMaxWaitingOffers = 256;

// Empties the work folder (or makes it), with its "Images" folder and the
// reading's own "Names" (the picture names given) and "Downloads" folders.
void PrepareWorkFolder(const fs::path& work, RunReporter& reporter) {
    if (fs::is_directory(work)) {
        reporter.UpFormInfo(std::string(kPreparingDataStatus));
        common::ClearFolder(work, true, false, false);
    } else {
        fs::create_directories(work);
    }
    for (const char* sub : {"Images", "Names", "Downloads"}) fs::create_directories(work / sub);
}

// Whether the file lies inside the folder (links resolved as far as they exist).
bool Inside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
    const fs::path d = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    auto i = f.begin();
    for (auto o = d.begin(); o != d.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == f.end() || *i != *o) return false;
    }
    return i != f.end();
}

// A body this short may be the store's answer to a wrong password.
bool LoginErrorFile(const fs::path& file) {
    const platform::InputStream f = platform::OpenForReading(file);
    if (!f) return false;
    char buffer[256];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
    if (n == sizeof buffer) return false;
    return IsLoginErrorBody(std::string_view(buffer, n));
}

class Reading : public YmlReadHandler {
public:
    Reading(const fs::path& work, const DownloadLimits& limits, const KestrelSettings& s,
            const std::function<void(YmlOffer&)>& offer, std::vector<YmlCategory>& categories, RunReporter& reporter,
            std::stop_source& stop)
        : work_(work),
          limits_(limits),
          planner_(YmlPictureSettings{s.SiteOrvalis, s.PictPrefSmall, s.PictPrefBig}, work / "Names"),
          offer_(offer),
          categories_(categories),
          reporter_(reporter),
          stop_(stop) {}

    void Category(YmlCategory category) override {
        lastId_ = category.id;
        ++categoryCount_;
        categories_.push_back(std::move(category));
        Update(categoryCount_ == 1);
    }

    void Offer(YmlOffer& offer) override {
        lastId_ = offer.id;
        ++offerCount_;
        Waiting w;
        std::vector<PictureJob> jobs = planner_.Plan(offer);
        // The run finds the offer's pictures by these names, not by its
        // picture template (which would take another offer's).
        offer.pictureFiles.clear();
        for (const PictureJob& job : jobs)
            for (const PictureFile& file : job.files)
                if (std::find(offer.pictureFiles.begin(), offer.pictureFiles.end(), file.name) ==
                    offer.pictureFiles.end())
                    offer.pictureFiles.push_back(file.name);
        if (!jobs.empty()) {
            if (!downloader_)
                downloader_ = std::make_unique<PictureDownloader>(work_ / "Images", work_ / "Downloads", limits_,
                                                                  stop_.get_token());
            for (PictureJob& job : jobs) {
                const std::uint64_t t = downloader_->Add(std::move(job));
                if (w.first == 0) w.first = t;
                w.last = t;
            }
        }
        if (Stopping()) return;
        if (w.first == 0 && waiting_.empty()) {
            offer_(offer);  // nothing to wait for
        } else {
            w.offer = std::move(offer);
            waiting_.push_back(std::move(w));
            Hand(false);
        }
        Update(offerCount_ == 1);
    }

    bool Continue() override {
        Update(false);
        return !Stopping();
    }

    // Hands over every offer still waiting, once its pictures are done; false
    // when the run was asked to stop meanwhile (the downloads left are
    // cancelled).
    bool Finish() {
        Hand(true);
        return !Stopping();
    }

    void Cancel() { stop_.request_stop(); }

private:
    struct Waiting {
        YmlOffer offer;
        std::uint64_t first = 0, last = 0;  // its tickets; 0: none
    };

    bool Done(const Waiting& w) const {
        for (std::uint64_t t = w.first; t != 0 && t <= w.last; ++t)
            if (!downloader_->Finished(t)) return false;
        return true;
    }

    // The reading's stop: the run's, or the reading's own end.
    bool Stopping() const { return stop_.stop_requested(); }

    // Hands over the waiting offers from the oldest whose pictures are done.
    // With `all`, or while too many wait, it waits for the oldest.
    void Hand(bool all) {
        while (!waiting_.empty()) {
            if (Stopping()) return;
            Waiting& head = waiting_.front();
            if (!Done(head)) {
                if (!all && waiting_.size() < kMaxWaitingOffers) return;
                downloader_->WaitForAny(kUpdateInterval);
                Update(false);
                continue;
            }
            offer_(head.offer);
            waiting_.pop_front();
        }
    }

    void Update(bool now) {
        const Clock::time_point t = Clock::now();
        if (!now && t - last_ < kUpdateInterval) return;
        last_ = t;
        reporter_.UpFormInfo("Чтение ID=" + lastId_);
        reporter_.TrayHint(YmlTrayHint(offerCount_ > 0 ? offerCount_ : categoryCount_));
    }

    const fs::path& work_;
    const DownloadLimits& limits_;
    PicturePlanner planner_;
    const std::function<void(YmlOffer&)>& offer_;
    std::vector<YmlCategory>& categories_;
    RunReporter& reporter_;
    std::stop_source& stop_;
    std::unique_ptr<PictureDownloader> downloader_;
    std::deque<Waiting> waiting_;
    std::string lastId_;
    long long offerCount_ = 0;
    long long categoryCount_ = 0;
    Clock::time_point last_{};
};

}  // namespace

fs::path DefaultYmlWorkFolder() { return platform::PrivateTempFolder() / kYmlWorkFolderName; }

std::string YmlTrayHint(long long count) {
    long long tens = count / 10;
    const long long rest = count % 10;
    if (rest > 5 || (rest == 5 && tens % 2 != 0)) ++tens;
    return std::string(kTrayHintIdle) + " - " + std::to_string(tens * 10) + " товаров";
}

YmlCatalogueReader::YmlCatalogueReader(fs::path workFolder, DownloadLimits limits)
    : work_(std::move(workFolder)), limits_(std::move(limits)) {}

const fs::path& YmlCatalogueReader::Work() const {
    if (work_.empty()) work_ = DefaultYmlWorkFolder();
    return work_;
}

bool YmlCatalogueReader::Parse(const PreparedRun& run, const std::string& source,
                               const std::function<void(YmlOffer&)>& offer, std::vector<YmlCategory>& categories,
                               RunReporter& reporter) {
    const KestrelSettings& s = run.settings;
    Work();
    // The work folder is emptied first: a catalogue inside it would be lost.
    if (!BeginsWithHttp(source) && Inside(fs::path(source), work_)) {
        reporter.CatalogueProblems(std::string(kInputInWorkFolderMessage));
        return false;
    }
    PrepareWorkFolder(work_, reporter);
    // The reading's stop: the run's stop requests it, and so does a reading
    // that ends early; it ends the catalogue's download and the pictures'
    // at once.
    std::stop_source stop;
    const std::stop_callback runStopped(run.stop, [&stop] { stop.request_stop(); });

    fs::path file = source;
    if (BeginsWithHttp(source)) {
        file = work_ / "yandex.xml";
        DownloadLimits catalogue = limits_;
        catalogue.totalTimeoutSeconds = 0;
        catalogue.maxBytes = limits_.catalogueMaxBytes;
        reporter.Status("Получение yml-файла...");
        const CatalogueDownload got = DownloadCatalogue(
            source, file, catalogue,
            [&] {
                reporter.UpFormInfo("Получение yml-файла...");
                return true;
            },
            stop.get_token());
        if (!got.Ok()) {
            if (stop.stop_requested() || got.end == CatalogueDownload::End::Stopped) return false;
            std::string text(kYmlDownloadFailedMessage);
            if (got.end == CatalogueDownload::End::TooLarge) {
                std::string line(kYmlTooLargeMessage);
                line.replace(line.find("%s"), 2, SizeText(catalogue.maxBytes));
                text += "\r\n" + line;
            } else if (got.end == CatalogueDownload::End::NotSaved) {
                text += "\r\n" + got.error;
            }
            reporter.CatalogueProblems(text);
            return false;
        }
    }

    std::string messages;
    YmlReadResult result;
    bool finished = true;
    if (LoginErrorFile(file)) {
        AppendYmlMessage(messages, kYmlWrongPasswordMessage, "\r\n");
    } else {
        Reading reading(work_, limits_, s, offer, categories, reporter, stop);
        try {
            result = ReadYmlFile(file, YmlWindow{s.NomFirstStr, s.NomLastStr}, reading);
            finished = !result.stopped && reading.Finish();
        } catch (...) {
            reading.Cancel();
            throw;
        }
        if (!result.stopped && !finished) result.stopped = true;
        messages = result.messages;
    }
    std::error_code ignored;
    for (const char* sub : {"Names", "Downloads"}) fs::remove_all(work_ / sub, ignored);
    if (result.stopped) return false;

    if (!messages.empty()) reporter.CatalogueProblems(messages);
    if (result.malformed) return false;
    return (messages.empty() && result.offersTaken > 0) || result.categories > 0;
}

}  // namespace kestrel
