// The kestrel picture step on a folder of pictures, as a run would call it:
// every picture photoNNN.jpg is one product (article photoNNN), copied under
// its three names into <out>/Image01, converted, given the text watermark and
// shrunk into 150 x 150 and 300 x 300 bounds, in a process set up for
// pictures as kestrel sets itself up at its start.
//   pictures_step <picture folder> <output folder> [workers]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/printed_boxes.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/stage/run_presenters.h"
#include "platform/files/folders.h"
#include "platform/imaging/imaging.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s pictures out [workers]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path pictures = argv[1];
    const std::filesystem::path out = argv[2];
    const int workers = argc > 3 ? std::atoi(argv[3]) : 0;
    // As kestrel's start does.
    platform::ReturnPictureBuffersWhenFreed();
    std::filesystem::create_directories(out / "Image01");
    kestrel::PreparedRun run;
    kestrel::KestrelSettings& s = run.settings;
    s.PictureFolder = pictures.string();
    s.OutFolder = out.string();
    s.TmplNamePict = "articul.jpg";
    s.ConvertPicture = true;
    s.UseWaterMark = true;
    s.UseLogo = false;
    s.TextLogo = "Orvalis";
    s.Transparent = "90";
    s.Placement = "3";
    std::vector<std::string> articles;
    for (const std::string& name : platform::ListFolderSorted(pictures))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) articles.push_back(name.substr(0, name.size() - 4));
    kestrel::PictureStep step(workers);
    bench::PrintedBoxes quiet(stderr, true);
    kestrel::BoxPresenter reporter(quiet);
    int copies = 0;
    try {
        step.BeginRun(run);
        for (const std::string& a : articles) step.Process(a, {}, {}, copies);
        if (!step.FinishRun(reporter)) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "products %zu, copies %d, peak resident %ld MB\n", articles.size(), copies,
                 usage.ru_maxrss / 1024);
    return 0;
}
