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
//
// The commit survives a kill: once the new set is complete, every step it
// will take (the folders it makes, each move) is written to a record, a
// hidden file in the output folder, which is put on disk before the first
// move and removed after the last. Whatever next works in the folder finishes
// a recorded commit first (FinishOutputCommit): a move whose target is there
// was made, one whose source is there is made now. So after a kill at any
// moment, also while a commit is being finished, the next run finds one whole
// set, the earlier or the new one, before it does anything else.
//
// A picture folder on another file system than the output folder (a link to a
// folder on another disk, a disk mounted there) gets the run's pictures in a
// hidden staging folder of its own, so that every move of the commit stays a
// rename within one file system.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The hidden folders of the commit inside the output folder (and inside a
// picture folder on another disk): the new set, and the old one on its way out
// (a number follows when a folder of the name is there still). Neither is
// ever the user's: a clearing leaves them, and a run removes what an earlier
// one left of them.
inline constexpr std::string_view kNewOutputFolderName = ".kestrel-new";
inline constexpr std::string_view kOldOutputFolderName = ".kestrel-old";
// The record of a commit under way, and the file whose lock a run holds for
// as long as it works in the folder; a clearing leaves both.
inline constexpr std::string_view kCommitRecordName = ".kestrel-commit";
inline constexpr std::string_view kOutputLockName = ".kestrel-lock";

// The new set could not be moved in; the output folder holds the earlier set.
// Also: a recorded commit could not be finished (the record stays, and the
// next run tries again).
class OutputCommitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called before each step of a commit, or of the finishing of one: `step`
// counts from 0 to `steps` - 1. Tests end a process there.
using CommitStepHook = std::function<void(int step, int steps)>;

// Finishes the commit that the output folder's record names, if there is one,
// then removes what earlier runs left of the hidden folders (in the output
// folder, and in the picture folder `pictFolderName` when it lies on another
// file system). Called under the folder's lock before anything else touches
// the folder. Throws OutputCommitError when a recorded step cannot be made,
// or the record cannot be read.
void FinishOutputCommit(const std::filesystem::path& outFolder, const std::string& pictFolderName,
                        const CommitStepHook& hook = {});

class OutputStaging {
public:
    // Finishes a recorded commit (FinishOutputCommit), then makes the staging
    // folder, with the picture folder `pictFolderName` inside it (a link to
    // the picture staging folder on the picture folder's own file system when
    // that is another one). Throws OutputCommitError,
    // std::filesystem::filesystem_error (also when, without clearing,
    // something other than a folder has the picture folder's name) or
    // platform::FolderError.
    OutputStaging(std::filesystem::path outFolder, std::string pictFolderName, bool clearOld);
    // Abandon, unless committed.
    ~OutputStaging();
    OutputStaging(const OutputStaging&) = delete;
    OutputStaging& operator=(const OutputStaging&) = delete;

    // Where the run writes: its files at the top, its picture copies in the
    // picture folder inside.
    const std::filesystem::path& Folder() const { return staging_; }
    const std::filesystem::path& OutFolder() const { return out_; }

    // Moves the new set in (see above) and removes the hidden folders. A stop
    // asked before the record is written moves nothing: false, the new set
    // stays staged for Abandon. A move that fails puts back what was moved and
    // throws OutputCommitError: the output folder holds the earlier set, the
    // new set is dropped.
    bool Commit(std::stop_token stop = {}, const CommitStepHook& hook = {});
    // Drops the new set: the staging folders go. Harmless after Commit.
    void Abandon() noexcept;
    bool Committed() const { return committed_; }

private:
    std::filesystem::path out_;
    std::filesystem::path staging_;
    // The pictures' staging folder on their own file system; empty when they
    // are staged inside staging_.
    std::filesystem::path pictStaging_;
    std::string pictFolder_;
    bool clear_;
    bool committed_ = false;
};

}  // namespace kestrel
