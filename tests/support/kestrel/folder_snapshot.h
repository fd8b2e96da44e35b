// What a folder holds, to compare a folder before and after a run: every
// entry under it by its path relative to the folder, with a file's bytes, a
// link's target and each entry's kind.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace kestrel::testing {

using FolderSnapshot = std::map<std::string, std::string>;

// "f:<bytes>" for a file, "d" for a folder, "l:<target>" for a link (never
// followed).
inline FolderSnapshot SnapshotOf(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    FolderSnapshot snapshot;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        const std::string key = path.lexically_relative(folder).generic_string();
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status))
            snapshot[key] = "l:" + fs::read_symlink(path).string();
        else if (fs::is_directory(status))
            snapshot[key] = "d";
        else
            snapshot[key] = "f:" + testsupport::ReadFile(path);
    }
    return snapshot;
}

}  // namespace kestrel::testing
