// Recursive emptying of a folder.
#pragma once

#include <filesystem>
#include <functional>

namespace common {

// Deletes everything inside folder, sub-folders included, in name order without
// regard to case. A file whose owner write bit is missing counts as read-only:
// with resetAttributes on the bit (and a sub-folder's owner access) is restored
// before deleting; with it off such a file is kept and counts as a failure, for
// every user. A symbolic link is removed itself, never followed; a folder given
// as a symbolic link is refused.
//
// Answers false when the folder does not exist. Otherwise the answer is the
// outcome of the last entry processed (with stopOnFailure on, the first failure
// ends the clean with false) and, with removeFolder on, of removing the folder.
//
// beforeEachEntry, when given, is called before each entry at every level is
// deleted; what it throws ends the clean there and reaches the caller, the
// entries not reached left as they were.
bool ClearFolder(const std::filesystem::path& folder, bool resetAttributes, bool stopOnFailure,
                 bool removeFolder, const std::function<void()>& beforeEachEntry = {});

}  // namespace common
