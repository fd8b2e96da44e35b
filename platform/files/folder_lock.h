// An advisory lock on a hidden file in a folder, so that two processes (two
// users of one computer, two computers on a shared folder) never work in the
// folder at once. The lock belongs to one open of the file (an open file
// description lock), so two holders in one process shut each other out as
// two processes do. The lock goes when its holder closes the file or ends,
// also when it is killed; the file itself goes with a holder that lets go in
// order, and one that a killed holder left is taken over by the next.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

class FolderLock {
public:
    // Takes the lock on the file `name` in `folder`, making the file when it
    // is missing; none when another holder has it. Throws FolderError when
    // the file cannot be made, opened or locked (a folder without the right
    // to write in it, a link where the file should be).
    static std::optional<FolderLock> TryTake(const std::filesystem::path& folder, std::string_view name);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Removes the file and lets go.
    ~FolderLock();

    const std::filesystem::path& Path() const { return path_; }

private:
    FolderLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void Release() noexcept;

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace platform
