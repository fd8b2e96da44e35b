// The conversion road of the migrator: input checks, a fresh output folder,
// the copy of the template, the edition's files laid over it, the edition's
// style sheet appended, the rules file applied, and the end message. The road
// runs on a worker thread of the window; the window takes part through RoadUi,
// and may ask the road to stop between two files.
#pragma once

#include "tamarind/core/template_copy.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamarind {

// The editions a Lumen template can be turned into, as the list shows them.
inline constexpr const char* kEditions[] = {"Fennel", "Cobalt"};

enum class BoxIcon { Error, Information, Warning };

// What the road needs from its window. Texts are UTF-8, lines separated by "\n".
// The road calls it from its own thread; StopRequested also from the
// workers that copy and convert its files, one call at a time.
class RoadUi {
public:
    virtual ~RoadUi() = default;
    virtual void ShowMessage(std::string_view caption, std::string_view text, BoxIcon icon) = 0;
    virtual bool AskYesNo(std::string_view caption, std::string_view text) = 0;
    // The busy layout while the file steps run, the input layout again after.
    virtual void SetBusy(bool busy) = 0;
    virtual void StartBusyBar() = 0;
    virtual void StopBusyBar() = 0;
    // Asked once before each file of the long loops: true once the road is to
    // stop (the window is closing). After a true answer it is not asked again.
    virtual bool StopRequested() = 0;
};

// What the window hands over: the texts of its fields, as typed.
struct RoadInput {
    std::string templateFolder;       // TmpFolder
    std::string targetFolder;         // TmpFolderOut
    std::string edition;              // ComboBox1
    std::filesystem::path libParent;  // the folder that holds "lib" (the program's folder)
};

// A typed path: blanks trimmed at both ends, "\" taken as a separator.
std::filesystem::path TypedPath(std::string_view text);

// The gathered input checks; empty when all pass.
std::string CheckRoadInputs(const RoadInput& input);

// target + "/" + the source folder's own name + "_" + edition + "/".
std::filesystem::path OutputFolderFor(std::string_view templateFolder, std::string_view targetFolder,
                                      std::string_view edition);

// The copy, the overlay and the style-sheet append, with the busy bar running
// during the last two (barRunning: the road runs it already, from before the
// copy; it is stopped before an error box). Overlay files that could not be
// copied and entries the copy skipped are added to problems. False (after its
// error box) when the copy of the source failed.
bool UpdateTemplateFiles(const std::filesystem::path& source, const std::filesystem::path& editionFolder,
                         const std::filesystem::path& output, RoadUi& ui, std::vector<std::string>& problems,
                         bool barRunning = false);

// The folder that holds the "lib" material: the program's own folder, or once
// installed (program in bin/) the share/tamarind folder beside bin/.
std::filesystem::path LibParentFor(const std::filesystem::path& programFolder);

// The whole road of "Выполнить". Every outcome reaches the user through ui; the
// end message lists the files the template lacks whose rules were left out.
// An existing output folder that the user agreed to overwrite is emptied as
// the road's first step, in the busy layout with the bar running. A road asked
// to stop ends before its next file or entry without a message, and takes away
// what it wrote: an output folder it made goes, one it emptied is left empty,
// one it was emptying keeps the earlier entries not yet removed; so no
// half-converted template stays behind looking complete. Every file written
// before the stop was whole.
void RunConversionRoad(const RoadInput& input, RoadUi& ui);

}  // namespace tamarind
