/*
 * Turns a folder that the platform listing cannot read into an empty list, not an exception.
 */
#include "kestrel/core/run/list_folder.h"

#include "platform/files/folders.h"

namespace kestrel {

std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
    try {
        return platform::ListFolderSorted(folder);
    } catch (const platform::FolderError&) {
        return {};
    }
}

}  // namespace kestrel
