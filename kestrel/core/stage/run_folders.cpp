#include "kestrel/core/stage/run_folders.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "common/clear_folder.h"
#include "kestrel/core/stage/run_messages.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

void ClearContents(const fs::path& folder) {
    // Attributes reset, not stopping at the first failure, the folder kept.
    common::ClearFolder(folder, true, false, false);
}

// Makes the folder if it is missing; an existing one is emptied when `clear`.
void ReadyFolder(const fs::path& folder, bool clear) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        fs::create_directories(folder);
    else if (clear)
        ClearContents(folder);
}

// The same for a folder that must end up empty: what could not be deleted
// refuses the run.
void ReadyEmptyFolder(const fs::path& folder) {
    ReadyFolder(folder, true);
    const std::vector<std::string> left = platform::ListFolderSorted(folder);
    if (!left.empty())
        throw platform::FolderError(std::string(kStagingNotClearedMessage) + folder.string() + " (" + left.front() +
                                    ")");
}

}  // namespace

std::string NormalisePictFolderName(std::string_view name) {
    std::string out;
    for (const char c : platform::Trim(name))
        if (c != '/' && c != '\\') out += c;
    if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        return std::string(kDefaultPictureFolderName);
    return out;
}

fs::path StagingFolder(const fs::path& tempFolder, int position) {
    std::string name(kStagingFolderName);
    if (position != 0) name += std::to_string(position);
    return tempFolder / name;
}

void WriteLoaderScript(const fs::path& stagingFolder, const std::optional<std::string>& script) {
    if (!script) return;
    platform::ReplaceFileContents(stagingFolder / std::string(kLoaderScriptName), *script);
}

std::unique_ptr<OutputStaging> ReadyRunFolders(const PreparedRun& run) {
    const KestrelSettings& s = run.settings;
    if (run.stagingFolder.empty())
        return std::make_unique<OutputStaging>(fs::path(s.OutFolder), s.NamePictFolder, s.ClearOutFolder);
    ReadyEmptyFolder(run.stagingFolder);
    ReadyFolder(run.stagingFolder / s.NamePictFolder, true);
    WriteLoaderScript(run.stagingFolder, run.loaderScript);
    return nullptr;
}

}  // namespace kestrel
