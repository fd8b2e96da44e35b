// A whole local import run with a picture folder, as a user starts it from the
// window (preview off): a ";"-delimited Windows-1251 price list whose first
// column is the article, the picture template "articul*.*", the output folder
// `out`. Says how the run ended, the products, the copies in the output
// picture folder and the run's wall time.
//   pictures_run <price list> <picture folder> <out> <mode>
// mode:
//   convert  the program's own picture step, conversion on (bounds 150 and 300)
//   copy     the same with conversion off: plain copies
//   lookup   a step that finds and names each product's pictures as the
//            program's step does and copies nothing: the run's lookup alone
//            (the time spent in it is said too)
// Exit status: 0 when the run completed, 1 when it did not.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/printed_boxes.h"
#include "kestrel/core/pictures/picture_index.h"
#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/run_folders.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/steps/run_steps.h"
#include "platform/imaging/imaging.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel;

// The lookup of the picture step without its copies: each product's pictures
// found in the run's one listing of the picture folder and named; every copy
// counted as written.
class LookupOnly : public ProductPictures {
public:
    void BeginRun(const PreparedRun& run) override {
        settings_ = run.settings;
        picturesOnly_ = run.mode == RunMode::Interactive && run.picturesOnly;
        articles_.reset();
        index_.reset();
    }
    std::vector<std::string> Process(const std::string& article, const fs::path&, const fs::path&,
                                     int& copies) override {
        const auto start = std::chrono::steady_clock::now();
        struct Timed {
            std::chrono::steady_clock::time_point start;
            std::chrono::duration<double>& total;
            ~Timed() { total += std::chrono::steady_clock::now() - start; }
        } timed{start, spent_};
        if (platform::Trim(article).empty()) return {};
        if (!index_)
            index_.emplace(fs::path(platform::Trim(settings_.PictureFolder)), settings_.TmplNamePict, picturesOnly_,
                           articles_ ? &*articles_ : nullptr);
        const fs::path& folder = index_->Folder();
        const ProductPicturePlan plan = PlanProductPictures(article, index_->Find(article), folder, PictureNaming{});
        std::vector<std::vector<bool>> written;
        for (const PlannedSource& s : plan.sources) {
            written.emplace_back(s.copies.size(), true);
            copies += static_cast<int>(s.copies.size());
        }
        found_ += static_cast<int>(plan.sources.size());
        return BaseNamesOfCopies(plan, written);
    }
    void KnowArticles(std::vector<std::string> articles) override {
        articles_ = std::move(articles);
        index_.reset();
    }
    bool FinishRun(RunReporter&) override { return true; }
    void AbandonRun() noexcept override {}

    int found_ = 0;
    std::chrono::duration<double> spent_{0};

private:
    KestrelSettings settings_;
    bool picturesOnly_ = false;
    std::optional<std::vector<std::string>> articles_;
    std::optional<PictureFolderIndex> index_;
};

int CountLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    int lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
}

int CountFiles(const fs::path& folder) {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s price-list picture-folder out convert|copy|lookup\n", argv[0]);
        return 2;
    }
    const fs::path list = argv[1], pictures = argv[2], out = argv[3];
    const std::string mode = argv[4];
    if (mode != "convert" && mode != "copy" && mode != "lookup") {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // As kestrel's start does.
    platform::ReturnPictureBuffersWhenFreed();
    fs::create_directories(out);
    const int rows = CountLines(list);

    PreparationInput in;
    KestrelSettings& s = in.settings;
    s.InputFile = list.string();
    s.OutFolder = out.string();
    s.PictureFolder = pictures.string();
    s.TmplNamePict = "articul*.*";
    s.ConvertPicture = mode == "convert";
    s.ImportOrder = true;
    s.ReadBefore = false;
    s.NomFirstStr = "1";
    s.NomLastStr = std::to_string(rows);
    s.NumTov = "1000";
    const char* columns[] = {"1", "2", "3", "", "4", "5", "", "", "", "", "6"};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);

    const std::string pictureFolder =
        s.NamePictFolder.empty() ? std::string(kDefaultPictureFolderName) : s.NamePictFolder;
    bench::PrintedBoxes boxes(stderr);
    RunSteps steps;
    LookupOnly lookup;
    if (mode == "lookup") steps.hooks.pictures = &lookup;
    RunControl control(std::move(in), std::make_shared<BoxPresenter>(boxes));
    const auto start = std::chrono::steady_clock::now();
    const std::string report = PrepareVarsAndStart(control, steps.hooks);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = report.empty() && boxes.completed && !boxes.failed;
    const int copies = mode == "lookup" ? lookup.found_ * 3 : CountFiles(out / pictureFolder);
    std::fprintf(stderr, "%s: %d rows, %d picture copies, %.2f s\n", ok ? "completed" : "NOT COMPLETED", rows, copies,
                 seconds);
    if (mode == "lookup") std::fprintf(stderr, "lookup: %.3f s\n", lookup.spent_.count());
    return ok ? 0 : 1;
}
