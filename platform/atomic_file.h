// Replacing a file's contents so that a failure part-way never loses the old
// file: the bytes go to a temporary file in the same folder, which is then
// renamed over the target.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The file could not be written; the message names it and the system's reason.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    // The system's error number (errno).
    int code() const { return code_; }

private:
    int code_;
};

// Puts bytes at target. An existing file keeps its permission bits; a new one
// gets mode 0666 less the umask. A symbolic link is written through: the file it
// names gets the bytes and the link stays. On failure the target is as it was
// and no temporary file is left. Throws FileWriteError.
void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace platform
