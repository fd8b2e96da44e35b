// One interactive YML run from a catalogue file to upload files, without the
// preview and without pictures, as bench/yml_read.sh times it:
//   yml_read <catalogue.xml> <output folder> <work folder>
// Prints the products written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/printed_boxes.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/steps/run_steps.h"
#include "kestrel/core/yml/yml_catalogue.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: yml_read <catalogue.xml> <output folder> <work folder>\n");
        return 2;
    }
    kestrel::PreparationInput in;
    in.settings.InputFile = argv[1];
    in.settings.OutFolder = argv[2];
    in.settings.ImportOrder = true;
    in.settings.ReadBefore = false;
    in.settings.CreateCatelogs = true;
    in.settings.NomFirstStr = "";
    in.settings.NumTov = "100";
    in.settings.PictureFolder = "";
    // Yes to the permission question, No to opening the folder.
    bench::PrintedBoxes quiet(stderr, false, kestrel::kYmlPermissionQuestion);
    kestrel::RunControl control(std::move(in), std::make_shared<kestrel::BoxPresenter>(quiet));
    const std::string report = control.Prepare();
    if (!report.empty()) {
        std::fprintf(stderr, "%s\n", report.c_str());
        return 1;
    }
    kestrel::YmlCatalogueReader yml{std::filesystem::path(argv[3])};
    kestrel::RunSteps steps;
    steps.hooks.yml = &yml;
    const kestrel::RunOutcome o = kestrel::DoProcess(control, steps.hooks);
    std::printf("products=%d files=%d\n", o.productsWritten, o.fileCounter);
    return o.end == kestrel::RunEnd::Completed ? 0 : 1;
}
