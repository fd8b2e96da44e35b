/*
 * Writes the new bytes to a hidden temporary file beside the target and renames it into place.
 * Errors in writing are gathered in one variable, so that later steps are skipped, the descriptor
 * is still closed and the temporary file is removed before the exception. Links are resolved
 * first, because a rename would replace the link itself.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace platform {

namespace {

// The process's umask, read without changing it (setting it to read it back
// would race with files that other threads create meanwhile).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel prints the mask in octal, hence base 8.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    // The usual mask, for when the status file gives none.
    return 022;
}

}  // namespace

void ReplaceFileContents(const std::filesystem::path& targetPath, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::path target = targetPath;
    if (std::filesystem::is_symlink(targetPath, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(targetPath, ec);
        if (!ec) target = resolved;
    }
    auto fail = [&](const std::string& what, int err) {
        throw FileWriteError("Cannot write \"" + targetPath.string() + "\": " + what + ": " + std::strerror(err), err);
    };
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail("the name belongs to a folder", EISDIR);
        mode = st.st_mode & 07777;
    }
    // Staying in the target's folder keeps the rename within one file system.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // A target "a.txt" gives ".a.txt.XXXXXX"; mkostemp fills in the X's in place.
    std::string hidden = target.filename().string();
    hidden.insert(0, 1, '.');
    hidden.append(".XXXXXX");
    std::string tmpName = (folder / hidden).string();
    const int fd = ::mkostemp(tmpName.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create a temporary file in \"" + folder.string() + "\"", errno);
    int err = 0;
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop resumes after those already taken.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly.
    if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
    // The data is flushed before the rename makes it visible under the target's name.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmpName.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmpName.c_str());
        fail("writing failed", err);
    }
}

}  // namespace platform
