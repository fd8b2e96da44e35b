// Folders: the application-data folder, the private temporary folder, the
// program's own folder, unique temporary file names and repeatable listings.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// A folder could not be made, checked or listed. The message names the path and
// the reason; kind, path and code let a window word it for the user.
class FolderError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        CannotCreate,  // path could not be made (code says why)
        CannotReach,   // path could not be looked at or listed (code says why)
        NotAFolder,    // path exists but is no folder
        Unsafe,        // the private temporary folder is a link, someone else's or open to others
    };
    using std::runtime_error::runtime_error;
    FolderError(Kind kind, std::filesystem::path path, std::error_code code, const std::string& message)
        : std::runtime_error(message), kind_(kind), path_(std::move(path)), code_(code) {}
    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    Kind kind_ = Kind::Other;
    std::filesystem::path path_;
    std::error_code code_;
};

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share ($HOME, else
// the password database's home folder). Not created here.
std::filesystem::path LocalAppDataFolder();

// The user's home folder: $HOME when it is an absolute path, else the password
// database's. Throws FolderError when neither is known.
std::filesystem::path UserHomeFolder();

// Creates the folder (and missing parents) when missing; the folder itself gets
// mode 0700. An existing folder is left as it is. Throws FolderError when the
// path exists but is no folder, or cannot be created.
void EnsurePrivateFolder(const std::filesystem::path& path);

// The per-user temporary folder: "orvaliskit-<uid>" under $TMPDIR (default
// /tmp), created with mode 0700. Throws FolderError when it is a symbolic link,
// not a folder, not owned by this user, or open to other users.
std::filesystem::path PrivateTempFolder();

// The folder of the running executable (from /proc/self/exe).
std::filesystem::path ProgramFolder();

// A new empty file in PrivateTempFolder() named prefix + random part + ext and
// created exclusively (no other process can have it), mode 0600. The extension
// may be given with or without its dot (".sql", "~tp"); an empty one gives a
// name without extension. Returns the full path. Throws FolderError.
std::filesystem::path GetTempFileWithExt(std::string_view prefix, std::string_view ext);

// One entry of a listing.
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other };
    std::string name;  // the bare name, as the file system holds it
    Kind kind = Kind::Other;  // a symbolic link is Link, never what it points to
    std::string folded;  // the name in lower case, as the listings sort it
};

// Entry names of the folder without "." and "..", sorted by name without regard
// to case (Latin and Cyrillic; ties by bytes, so every run gives the same
// order). Links are listed, not followed. Throws FolderError when the folder
// cannot be read.
std::vector<std::string> ListFolderSorted(const std::filesystem::path& path);
std::vector<FolderEntry> ListFolderEntriesSorted(const std::filesystem::path& path);

// The order used by the listings: true when a sorts before b.
bool NameLessNoCase(std::string_view a, std::string_view b);

// Whether two existing paths (links followed) lie on one file system, so that
// a rename between them is possible. Throws FolderError (CannotReach) when
// one cannot be looked at.
bool OnSameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);

// Waits until the folder's entries (files made, renamed or removed in it) are
// on disk. Throws FolderError (CannotReach).
void SyncFolder(const std::filesystem::path& folder);

}  // namespace platform
