// The one way files are written: a new file (or one made afresh), a unique
// file beside others, and an atomic replacement of a file's contents. Errors
// carry the file's path and the system's reason, so each caller words its own
// message.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The file could not be created or written.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(std::filesystem::path path, std::string step, int code, bool creating = false);
    // The system's error number (errno).
    int code() const { return code_; }
    // The file the error is about.
    const std::filesystem::path& path() const { return path_; }
    // The step that failed: creating the file, or writing it (the
    // writes, the flush and the close).
    bool creating() const { return creating_; }
    // The step in words ("writing failed", ...), without the path and reason.
    const std::string& step() const { return step_; }

private:
    std::filesystem::path path_;
    std::string step_;
    int code_;
    bool creating_;
};

// Who may read a file the layer creates.
enum class FileAccess {
    Shared,   // mode 0666 less the umask, as any program's files
    Private,  // mode 0600: passwords, logs, the user's own work files
};

// A file being written, owned by the object: buffered writes, a close that
// reports what the buffer hid, and the descriptor closed (silently) by the
// destructor. Files are opened close-on-exec.
class OutputFile {
public:
    // Creates the file, or empties an existing one (a symbolic link is
    // written through). Throws FileWriteError.
    static OutputFile Create(const std::filesystem::path& path, FileAccess access = FileAccess::Shared);
    // Creates a file that must not exist yet (nor be a link). Throws
    // FileWriteError (EEXIST when it does).
    static OutputFile CreateNew(const std::filesystem::path& path, FileAccess access = FileAccess::Private);
    // Creates `path` when nothing of that name exists (as CreateNew does, so
    // no file there is ever emptied), else creates or empties `otherwise` (as
    // Create does); Path() says which. Throws FileWriteError.
    static OutputFile CreateNewOr(const std::filesystem::path& path, const std::filesystem::path& otherwise,
                                  FileAccess access = FileAccess::Shared);
    // Creates a file of a name no other file has in `folder`: prefix + six
    // characters + suffix. Throws FileWriteError.
    static OutputFile CreateUnique(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, FileAccess access = FileAccess::Private);
    // Opens a file for adding at its end, creating it when missing; each
    // Close puts what was written in one piece at the end. Throws
    // FileWriteError.
    static OutputFile Append(const std::filesystem::path& path, FileAccess access = FileAccess::Private);

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

    // Appends bytes. Throws FileWriteError; the file stays open for Close or
    // the destructor.
    void Write(std::string_view bytes);
    // Appends the pieces one after the other, handed to the system at once
    // (with what is buffered before them), not copied into the buffer: for
    // callers that hold a whole file. Throws FileWriteError.
    void WritePieces(std::span<const std::string_view> pieces);
    // Writes what is buffered and waits until the system has it on disk.
    // Throws FileWriteError.
    void Sync();
    // Writes what is buffered and closes the file. Throws FileWriteError for
    // the first write that failed (a full disk shows here at the latest).
    void Close();
    // Closes without a word (a file that is being given up).
    void Abandon();

private:
    OutputFile(int fd, std::filesystem::path path);
    void Flush();
    [[noreturn]] void Fail(int err);

    int fd_ = -1;
    std::filesystem::path path_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// A file opened for reading through C stdio, closed when the handle goes.
struct StdioCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using InputStream = std::unique_ptr<std::FILE, StdioCloser>;

// Opens a file for reading (close-on-exec); null, with errno set, when it
// cannot be opened.
InputStream OpenForReading(const std::filesystem::path& path);

// A file's contents replaced by bytes given in pieces (a picture encoded
// straight to disk), as ReplaceFileContents puts bytes given at once: they go
// to a hidden temporary file beside the target, which Commit puts in the
// target's place. Until then the target stays as it was; an object that goes
// without a Commit that succeeded removes its temporary file.
class FileReplacement {
public:
    // Makes the temporary file. Throws FileWriteError (the target is a
    // folder, its folder is missing or not writable).
    explicit FileReplacement(const std::filesystem::path& target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Adds bytes. Throws FileWriteError.
    void Write(std::string_view bytes);
    // Adds the bytes of the file `source`, a piece at a time. Throws
    // FileWriteError (for a source that cannot be read too: the step says so).
    void CopyFrom(const std::filesystem::path& source);
    // Gives the file its mode (as ReplaceFileContents does), puts it on disk
    // and renames it over the target. Throws FileWriteError; the target is
    // then as it was and the temporary file is gone.
    void Commit();

private:
    friend void ReplaceFileContents(const std::filesystem::path&, std::string_view, FileAccess);
    friend void ReplaceFileContentsUnsynced(const std::filesystem::path&, std::string_view);
    friend void CopyFileContentsUnsynced(const std::filesystem::path&, const std::filesystem::path&);
    FileReplacement(const std::filesystem::path& target, const FileAccess* access);
    [[noreturn]] void Fail(const std::string& step, int err);
    void Discard() noexcept;

    std::filesystem::path targetPath_;  // as the caller named it
    std::filesystem::path target_;      // a link resolved
    std::filesystem::path folder_;
    std::string tmpName_;
    int fd_ = -1;
    unsigned mode_ = 0;
    bool syncFile_ = true;     // on disk before the rename
    bool syncFolder_ = false;  // the rename on disk too
};

// Puts bytes at target. An existing file keeps its permission bits; a new one
// gets mode 0666 less the umask. A symbolic link is written through: the file it
// names gets the bytes and the link stays. On failure the target is as it was
// and no temporary file is left. Throws FileWriteError.
void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);
// The same with the mode that `access` gives, whatever the file had, and the
// folder synced after the rename (settings files).
void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, FileAccess access);
// As the first form, without waiting for the disk before the rename: for
// files in a folder that the caller has just made and takes away again when
// its work fails (a converted template), where a whole file replacing the old
// one is all that counts.
void ReplaceFileContentsUnsynced(const std::filesystem::path& target, std::string_view bytes);
// A copy of the file `source` put at target as ReplaceFileContentsUnsynced
// puts bytes: a copy that fails part-way (a full disk, a file-size limit)
// leaves the target as it was and nothing of itself. Throws FileWriteError.
void CopyFileContentsUnsynced(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace platform
