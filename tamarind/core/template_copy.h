// Folder-tree routines of the migration: the copy of a template, the content
// comparison of two files, the append of one style sheet to another and the
// search of a file by name in a tree. Symbolic links are never followed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tamarind/core/road_stop.h"

namespace tamarind {

// Copies the tree below source into target (created with its missing levels).
// Entries go in name order without regard to case. With overwrite off an
// existing target file counts as done. Symbolic links and special files are
// not copied; each is named in skipped, in that order. False when the source
// is no folder, the target cannot be made, or any entry failed (with
// stopOnFailure the walk stops at the first failure, else it goes on and the
// answer stays false). Without stopOnFailure the files are copied by the
// road's workers (FilePool) while this thread walks the tree and makes its
// folders; the copy has ended when CopyFolder returns. beforeEachFile is
// called on this thread before each entry, and while the last copies run;
// what it throws ends the copy: no file begins after it, and the files begun
// are written whole before it reaches the caller.
bool CopyFolder(const std::filesystem::path& source, const std::filesystem::path& target, bool stopOnFailure,
                bool overwrite, const BeforeEachFile& beforeEachFile, std::vector<std::string>* skipped = nullptr);

// True when both files have the same size and the same bytes (two empty files
// are equal). Throws RoadError when one cannot be read.
bool SameFileContent(const std::filesystem::path& fileA, const std::filesystem::path& fileB);

// Appends every line of the text file source to target, each followed by CR
// LF; the bytes are not converted. beforeEachFile is called before each line
// (what it throws leaves the target as it was). Throws RoadError.
void AppendTextFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    const BeforeEachFile& beforeEachFile);

// The first regular file called name (A-Z without case) in the tree below
// root: a folder's own files before its sub-folders, in name order. Empty when
// there is none.
std::filesystem::path FindFileInTree(const std::filesystem::path& root, const std::string& name);

}  // namespace tamarind
