/*
 * Runs the folder functions against the real file system and the real process environment. Tests
 * that depend on HOME, XDG_DATA_HOME or TMPDIR change them through EnvVar, whose destructor puts
 * the old state back, and tests that need files build them inside a TempDir. The environment
 * belongs to the whole process, so these tests must not run side by side in threads.
 */
#include "platform/files/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // The old text is copied before the change, because the pointer from getenv need not stay
    // valid after setenv. A null value removes the variable.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // An empty old_ means the variable was not set, which is different from being set to "", so it
    // is removed again.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// lstat reports on a link itself, not on its target. The mask drops the file type bits and keeps
// the permissions with the setuid, setgid and sticky bits.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(Folders, LocalAppDataFolder) {
    {
        EnvVar xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(LocalAppDataFolder(), fs::path("/data/home"));
    }
    EnvVar home("HOME", "/home/shop");
    // Unset, empty and relative values must each fall back to $HOME. The cast gives the list one
    // element type; a bare nullptr would not compile here.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        EnvVar xdg("XDG_DATA_HOME", unusable);
        EXPECT_EQ(LocalAppDataFolder(), fs::path("/home/shop/.local/share"));
    }
}

TEST(Folders, EnsurePrivateFolder) {
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the call has to make the parents too.
    const auto data = dir / "a" / "b" / "OrvalisSQLFiles";
    EnsurePrivateFolder(data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(ModeOf(data), 0700u);
    EnsurePrivateFolder(data);  // already there: fine

    ::chmod(data.c_str(), 0755);  // an existing folder keeps what its owner chose
    EnsurePrivateFolder(data);
    EXPECT_EQ(ModeOf(data), 0755u);

    WriteFile(dir / "file", "x");
    // Two ways to fail: the path itself is a file, or a file stands where a parent folder is
    // needed.
    EXPECT_THROW(EnsurePrivateFolder(dir / "file"), FolderError);
    EXPECT_THROW(EnsurePrivateFolder(dir / "file" / "sub"), FolderError);
}

TEST(Folders, PrivateTempFolderIsOursAndClosed) {
    TempDir dir;
    EnvVar tmp("TMPDIR", dir.path().c_str());
    const fs::path folder = PrivateTempFolder();
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(PrivateTempFolder(), folder);  // the same folder every time

    // Open to others: refused, not silently used.
    ::chmod(folder.c_str(), 0777);
    EXPECT_THROW(PrivateTempFolder(), FolderError);
    ::chmod(folder.c_str(), 0700);

    // Someone else's folder of that name (only root can make one in a test).
    if (::geteuid() == 0) {
        // ASSERT, because without the change of owner the next check would prove nothing.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_THROW(PrivateTempFolder(), FolderError);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }

    // A link planted in its place: refused, the link's target untouched.
    fs::remove_all(folder);
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", folder);
    try {
        // A try block instead of EXPECT_THROW, since the message is examined too: it must name the
        // refused path.
        PrivateTempFolder();
        FAIL() << "a symbolic link was accepted";
    } catch (const FolderError& e) {
        EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
    }
    // Making a file has to go through the same check; the empty target afterwards shows that
    // nothing was created through the link.
    EXPECT_THROW(GetTempFileWithExt("~", ".tmp"), FolderError);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Removes the link itself, not the folder it points to.
    fs::remove(folder);
    WriteFile(folder, "a file, not a folder");
    EXPECT_THROW(PrivateTempFolder(), FolderError);
}

TEST(Folders, TempFilesGetUniqueNewNames) {
    TempDir dir;
    EnvVar tmp("TMPDIR", dir.path().c_str());
    std::set<fs::path> seen;
    for (int i = 0; i < 200; ++i) {
        const fs::path file = GetTempFileWithExt("~", ".~tp");
        EXPECT_TRUE(seen.insert(file).second) << file;
        EXPECT_EQ(file.parent_path(), PrivateTempFolder());
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
    }
    const fs::path first = *seen.begin();
    EXPECT_EQ(first.filename().string().front(), '~');
    EXPECT_EQ(first.extension(), ".~tp");
    EXPECT_EQ(ModeOf(first), 0600u);

    EXPECT_EQ(GetTempFileWithExt("", "sql").extension(), ".sql");  // the dot is added
    EXPECT_EQ(GetTempFileWithExt("", "").extension(), "");
    // A separator could lead the name out of the temporary folder, so it is refused as a bad
    // argument, not as a FolderError.
    EXPECT_THROW(GetTempFileWithExt("../x", ".sql"), std::invalid_argument);
    EXPECT_THROW(GetTempFileWithExt("", "/x"), std::invalid_argument);
}

TEST(Folders, ListingsAreSortedWithoutCaseAndDoNotFollowLinks) {
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "a.txt", "Яблоко.jpg", "абрикос.jpg", "Z", "_x", "10", "9"})
        WriteFile(dir / name, "x");
    fs::create_directory(dir / "Sub");
    WriteFile(dir / "Sub" / "inner", "x");
    fs::create_directory_symlink(dir / "Sub", dir / "link");

    // Names compare as text, so "10" precedes "9". "_" sorts before the letters because they are
    // compared in lower case, and "A.txt" precedes "a.txt" by the byte tie-break. "inner" must not
    // appear: the listing does not descend.
    EXPECT_EQ(ListFolderSorted(dir.path()),
              (std::vector<std::string>{"10", "9", "_x", "A.txt", "a.txt", "b.txt", "link", "Sub", "Z",
                                        "абрикос.jpg", "Яблоко.jpg"}));
    auto entries = ListFolderEntriesSorted(dir.path());
    auto kindOf = [&](const std::string& name) {
        for (const auto& e : entries)
            if (e.name == name) return e.kind;
        // Returning Other makes the caller's comparison fail as well, as no expected kind is
        // Other.
        ADD_FAILURE() << name;
        return FolderEntry::Kind::Other;
    };
    EXPECT_EQ(kindOf("link"), FolderEntry::Kind::Link);
    EXPECT_EQ(kindOf("Sub"), FolderEntry::Kind::Folder);
    EXPECT_EQ(kindOf("a.txt"), FolderEntry::Kind::File);

    EXPECT_TRUE(ListFolderSorted(dir / "Sub" / "..").size() == entries.size());
    EXPECT_THROW(ListFolderSorted(dir / "missing"), FolderError);
    EXPECT_THROW(ListFolderSorted(dir / "a.txt"), FolderError);
}

TEST(Folders, ProgramFolderHoldsTheRunningProgram) {
    const fs::path folder = ProgramFolder();
    EXPECT_TRUE(folder.is_absolute());
    // Depends on the test executable's file name; renaming the build target means changing it
    // here.
    EXPECT_TRUE(fs::exists(folder / "platform_files_test")) << folder;
}

}  // namespace
}  // namespace platform
