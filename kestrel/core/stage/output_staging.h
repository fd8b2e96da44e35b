// The new output of a local run: its SQL files and its picture copies are
// written into a hidden staging folder inside the output folder, beside what
// the folder holds, and moved in at the commit of a completed run. Until then
// the output folder is as it was; a run that does not complete (stopped,
// failed, its preview cancelled) leaves it byte for byte as it was, its
// pictures included. The folder needs room for both sets until the commit.
//
// At the commit, with clearing on, everything the folder held goes (through a
// second hidden folder, so that a move that fails puts everything back); with
// clearing off, only what the new set replaces by name goes, and the upload
// files of the earlier set beyond the new set's last.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The hidden folders of the commit inside the output folder: the new set, and
// the old one on its way out (a number follows when a folder of the name is
// there still). Neither is ever the user's: a clearing leaves them, and a run
// removes what an earlier one left of them.
inline constexpr std::string_view kNewOutputFolderName = ".kestrel-new";
inline constexpr std::string_view kOldOutputFolderName = ".kestrel-old";

// The new set could not be moved in; the output folder holds the earlier set.
class OutputCommitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputStaging {
public:
    // Makes the staging folder, with the picture folder `pictFolderName`
    // inside it (what a run that ended abruptly left of the hidden folders
    // goes first). Throws std::filesystem::filesystem_error (also when,
    // without clearing, something other than a folder has the picture
    // folder's name) or platform::FolderError.
    OutputStaging(std::filesystem::path outFolder, std::string pictFolderName, bool clearOld);
    // Abandon, unless committed.
    ~OutputStaging();
    OutputStaging(const OutputStaging&) = delete;
    OutputStaging& operator=(const OutputStaging&) = delete;

    // Where the run writes: its files at the top, its picture copies in the
    // picture folder inside.
    const std::filesystem::path& Folder() const { return staging_; }
    const std::filesystem::path& OutFolder() const { return out_; }

    // Moves the new set in (see above) and removes the hidden folders. A move
    // that fails puts back what was moved and throws OutputCommitError: the
    // output folder holds the earlier set, the new set is dropped.
    void Commit();
    // Drops the new set: the staging folder goes. Harmless after Commit.
    void Abandon() noexcept;
    bool Committed() const { return committed_; }

private:
    std::filesystem::path out_;
    std::filesystem::path staging_;
    std::string pictFolder_;
    bool clear_;
    bool committed_ = false;
};

}  // namespace kestrel
