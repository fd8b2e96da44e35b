// The folders of a run: the output folder and its picture folder, or the FTP
// staging folder with its picture folder and the loader script.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/core/stage/output_staging.h"
#include "kestrel/core/stage/prepared_run.h"

namespace kestrel {

inline constexpr std::string_view kDefaultPictureFolderName = "Images";
inline constexpr std::string_view kStagingFolderName = "UserFiles";
inline constexpr std::string_view kLoaderScriptName = "kestrel.php";
// The YML reading's work folder in the private temporary folder, which every
// reading empties.
inline constexpr std::string_view kYmlWorkFolderName = "YMLOrvalis";

// The name of the picture folder: trimmed, every "/" and "\" removed; "Images"
// when nothing is left or only dots are.
std::string NormalisePictFolderName(std::string_view name);

// The FTP staging folder of the variant at `position`: tempFolder /
// "UserFiles" (first variant) or "UserFiles" + position.
std::filesystem::path StagingFolder(const std::filesystem::path& tempFolder, int position);

// The folders of a run that passed its checks. A local delivery: the output
// folder is left as it is, and the run writes into the staging folder
// returned, which its commit moves in (clearing the folder first when asked).
// An FTP delivery: the FTP staging folder emptied (or made) with its picture
// folder and the loader script; nothing returned. A folder that cannot be made
// throws std::filesystem::filesystem_error; an FTP staging folder that could
// not be emptied throws platform::FolderError (a stale SQL file left there
// would be uploaded and run).
std::unique_ptr<OutputStaging> ReadyRunFolders(const PreparedRun& run);

// Writes the loader script into the staging folder, replacing one that is
// there; does nothing without a script. Throws platform::FileWriteError.
void WriteLoaderScript(const std::filesystem::path& stagingFolder, const std::optional<std::string>& script);

}  // namespace kestrel
