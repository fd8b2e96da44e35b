// One local run as the window starts it (PrepareVarsAndStart: the output
// folder's lock, a recorded commit finished, the checks, the run with the
// program's own steps), for bench/commit_kills.sh, which kills it at random
// moments:
//   local_run <price list.csv> <output folder> <picture folder or -> <clear: 0|1>
// The price list is ";"-delimited, a header line first: article, name,
// description, price, quantity, category; one product a file. Prints what the
// run said; 0 when it completed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/printed_boxes.h"
#include "kestrel/core/run/run_control.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/steps/run_steps.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: local_run <price list.csv> <output folder> <picture folder or -> <clear: 0|1>\n");
        return 2;
    }
    kestrel::PreparationInput in;
    kestrel::KestrelSettings& s = in.settings;
    s.Variant = "Нагрузка";
    s.InputFile = argv[1];
    s.OutFolder = argv[2];
    s.PictureFolder = std::string(argv[3]) == "-" ? "" : argv[3];
    s.ClearOutFolder = std::string(argv[4]) == "1";
    s.ImportOrder = true;
    s.ReadBefore = false;
    s.NomFirstStr = "2";
    s.NumTov = "1";
    s.IDCategory = "5";
    const char* columns[] = {"1", "2", "3", "", "5", "4", "", "", "", "", "6"};
    for (int r = 1; r <= kestrel::ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    bench::PrintedBoxes boxes(stdout);
    kestrel::RunControl control(std::move(in), std::make_shared<kestrel::BoxPresenter>(boxes));
    kestrel::RunSteps steps;
    kestrel::PrepareVarsAndStart(control, steps.hooks);
    std::fflush(stdout);
    return boxes.completed ? 0 : 1;
}
