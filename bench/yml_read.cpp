// One interactive YML run from a catalogue file to upload files, without the
// preview and without pictures, as bench/yml_read.sh times it:
//   yml_read <catalogue.xml> <output folder> <work folder>
// Prints the products written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/steps/run_steps.h"
#include "kestrel/core/yml/yml_catalogue.h"

namespace {

class QuietBoxes : public kestrel::RunBoxes {
public:
    void Error(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void Info(const std::string&, const std::string&) override {}
    // Yes to the permission question, No to opening the folder.
    bool Ask(const std::string& question, const std::string&) override {
        return question == kestrel::kYmlPermissionQuestion;
    }
    void Failure(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void OpenFolder(const std::filesystem::path&) override {}
    void Status(const std::string&) override {}
    void Progress(int, int) override {}
    void TrayHint(const std::string&) override {}
};

}  // namespace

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
    QuietBoxes quiet;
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
