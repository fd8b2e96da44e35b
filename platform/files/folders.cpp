/*
 * Finds and makes the folders a program works in, makes temporary files, and lists, compares and
 * syncs folders through POSIX calls. A system call that stops the work ends in a FolderError,
 * mostly thrown by a few small helpers. GetTempFileWithExt builds on PrivateTempFolder, which
 * refuses a folder open to other users, and both listings share one order. Nothing is cached: the
 * environment is read anew on each call.
 */
#include "platform/files/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"
#include "platform/files/atomic_file.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

std::string Reason(int err) { return std::strerror(err); }

// Callers that clean up first must save errno before doing so, since close may change it. The
// default kind suits the functions that make something; those that only open or look pass
// CannotReach.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int err,
                       FolderError::Kind kind = FolderError::Kind::CannotCreate) {
    throw FolderError(kind, path, std::error_code(err, std::generic_category()),
                      what + " \"" + path.string() + "\": " + Reason(err));
}

[[noreturn]] void NotAFolder(const fs::path& path) {
    throw FolderError(FolderError::Kind::NotAFolder, path, std::make_error_code(std::errc::not_a_directory),
                      "\"" + path.string() + "\" is not a folder");
}

// The error code stays empty: no system call failed, the folder was found and refused.
[[noreturn]] void Unsafe(const fs::path& path, const std::string& message) {
    throw FolderError(FolderError::Kind::Unsafe, path, {}, message);
}

std::string HomeFolder() {
    // A relative HOME is passed over, as its meaning would change with the current folder; the
    // user database is asked instead, by the effective user.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    throw FolderError("The home folder of this user is unknown");
}

// length may be at most 32, the size of bytes. getrandom may be interrupted or give fewer bytes
// than asked, so the loop goes on until enough are there.
std::string RandomPart(std::size_t length) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = getrandom(bytes + got, length - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FolderError(std::string("No random numbers for a temporary file name: ") + Reason(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    // sizeof counts the closing zero byte, so 36 characters remain: byte 37 gives 37 % 36 = 1, the
    // letter 'b'.
    for (std::size_t i = 0; i < length; ++i) out += kChars[bytes[i] % (sizeof kChars - 1)];
    return out;
}

FolderEntry::Kind KindOf(int dirFd, const char* name, unsigned char type) {
    switch (type) {
        case DT_REG: return FolderEntry::Kind::File;
        case DT_DIR: return FolderEntry::Kind::Folder;
        case DT_LNK: return FolderEntry::Kind::Link;
        case DT_UNKNOWN: break;
        default: return FolderEntry::Kind::Other;
    }
    // Some file systems do not report the type with the entry, so it is looked up here. Links are
    // not followed, to agree with DT_LNK above; an entry that vanished meanwhile becomes Other.
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FolderEntry::Kind::Other;
    if (S_ISREG(st.st_mode)) return FolderEntry::Kind::File;
    if (S_ISDIR(st.st_mode)) return FolderEntry::Kind::Folder;
    if (S_ISLNK(st.st_mode)) return FolderEntry::Kind::Link;
    return FolderEntry::Kind::Other;
}

}  // namespace

fs::path UserHomeFolder() { return fs::path(HomeFolder()); }

fs::path LocalAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg);
    return fs::path(HomeFolder()) / ".local" / "share";
}

// A folder that is already there is accepted with the permissions it has. Only the last folder of
// the path is made with 0700; parents made on the way get the default mode.
void EnsurePrivateFolder(const fs::path& path) {
    if (path.empty()) throw FolderError("No folder name given");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) NotAFolder(path);
        return;
    }
    std::error_code ec;
    fs::path parent = path.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) Fail("Cannot create the folder", parent, ec.value());
    }
    // EEXIST is no error, as another process may have made the folder since the first look. The
    // stat below then settles whether the name really is a folder.
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) Fail("Cannot create the folder", path, errno);
    if (::stat(path.c_str(), &st) != 0) Fail("Cannot reach the folder", path, errno, FolderError::Kind::CannotReach);
    if (!S_ISDIR(st.st_mode)) NotAFolder(path);
}

fs::path PrivateTempFolder() {
    fs::path base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
    const uid_t uid = geteuid();
    // The user's number keeps users apart in a shared base folder: user 1000 gets a name ending in
    // "-1000".
    fs::path folder = base / ("orvaliskit-" + std::to_string(uid));
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) Fail("Cannot create the temporary folder", folder, errno);
    struct stat st {};
    // lstat, not stat: a link planted under this name would otherwise be judged by the folder it
    // leads to.
    if (::lstat(folder.c_str(), &st) != 0)
        Fail("Cannot reach the temporary folder", folder, errno, FolderError::Kind::CannotReach);
    if (S_ISLNK(st.st_mode))
        Unsafe(folder, "The temporary folder \"" + folder.string() + "\" is a symbolic link; refusing to use it");
    if (!S_ISDIR(st.st_mode)) NotAFolder(folder);
    if (st.st_uid != uid)
        Unsafe(folder, "The temporary folder \"" + folder.string() + "\" belongs to another user; refusing to use it");
    // A folder just made with 0700 passes, since a umask can only take bits away; this catches one
    // that was there before with wider permissions.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Unsafe(folder, "The temporary folder \"" + folder.string() + "\" is open to other users; refusing to use it");
    return folder;
}

fs::path ProgramFolder() {
    std::error_code ec;
    // On Linux this link leads to the running program's file, whatever the current folder is.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw FolderError("The program's own file is unknown: " + ec.message());
    return exe.parent_path();
}

// The file exists, empty, when its path is returned, so the name is already taken. "sql" and
// ".sql" both give the ending ".sql"; an empty ext adds no dot.
fs::path GetTempFileWithExt(std::string_view prefix, std::string_view ext) {
    if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos ||
        ext.find('/') != std::string_view::npos || ext.find('\0') != std::string_view::npos)
        throw std::invalid_argument("A temporary file name part holds a path separator");
    std::string suffix;
    if (!ext.empty() && ext.front() != '.') suffix = ".";
    suffix += ext;
    const fs::path folder = PrivateTempFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path file = folder / (std::string(prefix) + RandomPart(8) + suffix);
        try {
            // Creating the file is itself the test for a free name, which leaves no gap between
            // looking and making. Only EEXIST leads to another random name.
            OutputFile::CreateNew(file, FileAccess::Private).Close();
            return file;
        } catch (const FileWriteError& e) {
            if (e.code() != EEXIST) Fail("Cannot create a temporary file", file, e.code());
        }
    }
    throw FolderError("Cannot find a free temporary file name in \"" + folder.string() + "\"");
}

// Names that differ only in case fall back to byte order, so "B" comes before "b" and only
// identical names count as equal. ListFolderEntriesSorted must keep the same order.
bool NameLessNoCase(std::string_view a, std::string_view b) {
    const std::string la = Utf8Lower(a), lb = Utf8Lower(b);
    if (la != lb) return la < lb;
    return a < b;
}

std::vector<FolderEntry> ListFolderEntriesSorted(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot read the folder", path, errno, FolderError::Kind::CannotReach);
    // From here on dir owns fd and closedir closes it; only when this call fails must fd be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        Fail("Cannot read the folder", path, err, FolderError::Kind::CannotReach);
    }
    std::vector<FolderEntry> items;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because the calls in the loop body may set it.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..")
            items.push_back({std::string(name), KindOf(fd, e->d_name, e->d_type), Utf8Lower(name)});
        errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    if (err != 0) Fail("Cannot read the folder", path, err, FolderError::Kind::CannotReach);
    // Compares the lower-cased names stored with the entries, so they are not folded again at each
    // comparison.
    std::sort(items.begin(), items.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.folded != b.folded) return a.folded < b.folded;
        return a.name < b.name;
    });
    return items;
}

std::vector<std::string> ListFolderSorted(const fs::path& path) {
    std::vector<std::string> names;
    for (auto& entry : ListFolderEntriesSorted(path)) names.push_back(std::move(entry.name));
    return names;
}

// Both paths must exist; links are followed, so the devices compared are those of the targets.
bool OnSameFileSystem(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0) Fail("Cannot look at", a, errno, FolderError::Kind::CannotReach);
    if (::stat(b.c_str(), &sb) != 0) Fail("Cannot look at", b, errno, FolderError::Kind::CannotReach);
    return sa.st_dev == sb.st_dev;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot open the folder", folder, errno, FolderError::Kind::CannotReach);
    const int rc = ::fsync(fd);
    // Saved before close, which could overwrite the reason fsync failed.
    const int err = errno;
    ::close(fd);
    if (rc != 0) Fail("Cannot sync the folder", folder, err, FolderError::Kind::CannotReach);
}

}  // namespace platform
