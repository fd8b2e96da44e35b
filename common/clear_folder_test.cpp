/*
 * Runs ClearFolder on real trees in temporary folders and checks three things: its answer, what is
 * left on disk, and that nothing outside the tree changed. Each test builds its own TempDir, so
 * the tests share no state. Read-only entries are the means of provoking failures, since the clean
 * looks at the owner write bit itself. Several expectations rest on the order in which entries are
 * processed, because the answer without stopOnFailure is that of the last entry; renaming a test
 * file can therefore change the expected result.
 */
#include "common/clear_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Removes the write bits of owner, group and others and leaves the rest of the mode; ClearFolder
// itself tests only the owner's bit.
void MakeReadOnly(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Lists one level only, sorted by bytes, so capitals come before small letters: expected lists
// must be written in that order, which is not the order of the clean.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A tree with read-only, dot and nested entries.
void FillTree(const fs::path& root) {
    WriteFile(root / "a.txt", "a");
    WriteFile(root / ".hidden", "h");
    WriteFile(root / "ro.txt", "r");
    MakeReadOnly(root / "ro.txt");
    fs::create_directories(root / "Sub" / ".dotdir" / "deeper");
    // Built with a count because a literal of zero bytes would be cut at the first one.
    WriteFile(root / "Sub" / ".dotdir" / "deeper" / "x.bin", std::string(3, '\0'));
    WriteFile(root / "Sub" / "ro.txt", "r");
    MakeReadOnly(root / "Sub" / "ro.txt");
    WriteFile(root / "Sub" / ".profile", "p");
    // Has to come after Sub is filled: without write access an ordinary user can neither add nor
    // delete entries there. The clean must restore the owner's access first.
    fs::permissions(root / "Sub", fs::perms::owner_read | fs::perms::owner_exec);  // 0500
    fs::create_directories(root / "locked");
    WriteFile(root / "locked" / "f", "f");
    // With no access at all the folder cannot even be opened by an ordinary user, so the mode must
    // be restored before the listing, not just before the deletion.
    fs::permissions(root / "locked", fs::perms::none);
    fs::create_directories(root / "empty");
}

TEST(ClearFolder, MissingFolderAnswersFalseAndCreatesNothing) {
    TempDir dir;
    EXPECT_FALSE(ClearFolder(dir / "missing", true, false, false));
    EXPECT_FALSE(ClearFolder(dir / "missing", true, false, true));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(ClearFolder(dir / "file", true, false, false));  // a file is no folder
    EXPECT_TRUE(fs::exists(dir / "file"));
    // An empty path is refused before anything is opened; it does not stand for the current
    // folder.
    EXPECT_FALSE(ClearFolder("", true, false, false));
}

TEST(ClearFolder, ResetAttributesEmptiesTheWholeTree) {
    // The tree is built anew for each pass, as the first pass empties it.
    for (const bool removeFolder : {false, true}) {
        TempDir dir;
        const fs::path root = dir / "work";
        fs::create_directories(root);
        FillTree(root);
        EXPECT_TRUE(ClearFolder(root, true, false, removeFolder));
        EXPECT_EQ(fs::exists(root), !removeFolder);
        if (!removeFolder) {
            EXPECT_TRUE(Names(root).empty());
        }
    }
}

TEST(ClearFolder, WithoutResetReadOnlyFilesStay) {
    // The missing owner write bit keeps a file whoever runs the clean.
    TempDir dir;
    WriteFile(dir / "ro.txt", "r");
    MakeReadOnly(dir / "ro.txt");
    WriteFile(dir / ".hidden", "h");
    // ".hidden" sorts before "ro.txt", so the kept file is the last entry and its failure becomes
    // the answer even though stopOnFailure is off.
    EXPECT_FALSE(ClearFolder(dir.path(), false, false, false));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"ro.txt"});

    // Nested: the sub-folder cannot go, so the answer is false and it stays.
    fs::create_directories(dir / "sub");
    WriteFile(dir / "sub" / "ro", "r");
    MakeReadOnly(dir / "sub" / "ro");
    // The failure inside sub is answered before the removal of sub is tried, although removeFolder
    // is on.
    EXPECT_FALSE(ClearFolder(dir / "sub", false, false, true));
    EXPECT_TRUE(fs::exists(dir / "sub" / "ro"));
}

TEST(ClearFolder, AnswerAndStopFollowCaseInsensitiveOrder) {
    // Listing order is a.txt, B_ro.txt, c.txt (byte order would put B first).
    struct Case {
        bool stopOnFailure, removeFolder;
        bool answer;
        std::vector<std::string> left;
        bool folderLeft;
    };
    // Without stopOnFailure the outcomes run true, false, true, so the first row answers true with
    // B_ro.txt still there; in the second the folder is then not empty and cannot be removed. With
    // stopOnFailure the clean ends at B_ro.txt and c.txt is never reached. In byte order B_ro.txt
    // would come first and a.txt would be left as well.
    const Case cases[] = {
        {false, false, true, {"B_ro.txt"}, true},  // only the last entry counts
        {false, true, false, {"B_ro.txt"}, true},  // removing the folder fails
        {true, false, false, {"B_ro.txt", "c.txt"}, true},
        {true, true, false, {"B_ro.txt", "c.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stopOnFailure << c.removeFolder);
        TempDir dir;
        const fs::path root = dir / "w";
        fs::create_directories(root);
        WriteFile(root / "a.txt", "a");
        WriteFile(root / "B_ro.txt", "b");
        MakeReadOnly(root / "B_ro.txt");
        WriteFile(root / "c.txt", "c");
        EXPECT_EQ(ClearFolder(root, false, c.stopOnFailure, c.removeFolder), c.answer);
        // Must be an ASSERT: Names would throw on a folder that is gone.
        ASSERT_EQ(fs::exists(root), c.folderLeft);
        EXPECT_EQ(Names(root), c.left);
    }
}

// The caller's hook comes before each entry at every level; what it throws
// ends the clean there, the entries not reached staying.
TEST(ClearFolder, AHookThatThrowsEndsTheCleanBeforeTheNextEntry) {
    TempDir dir;
    WriteFile(dir / "a", "a");
    fs::create_directories(dir / "b");
    WriteFile(dir / "b" / "c", "c");
    WriteFile(dir / "d", "d");
    int calls = 0;
    const auto hook = [&calls] {
        // Call 1 comes before a, call 2 before b, and call 3 inside b, before its only file.
        if (++calls == 3) throw std::runtime_error("stop");  // before b/c
    };
    EXPECT_THROW(ClearFolder(dir.path(), true, false, true, hook), std::runtime_error);
    // Only a is gone: b is removed after its contents, which were not finished, and d comes later
    // in the order.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(fs::exists(dir / "b" / "c"));
    // The second clean starts from what the first left, so the count begins again at zero.
    calls = 0;
    EXPECT_TRUE(ClearFolder(dir.path(), true, false, false, [&calls] { ++calls; }));
    EXPECT_EQ(calls, 3);  // b, b/c, d
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ClearFolder, LinksAreRemovedNeverFollowed) {
    TempDir dir;
    // Lies beside the folder being cleaned, not in it, so only following a link could damage it.
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "inner");
    WriteFile(outside / "keep.txt", "keep");
    WriteFile(outside / "inner" / "deep.txt", "deep");
    WriteFile(dir / "ro-target", "t");
    MakeReadOnly(dir / "ro-target");
    // Kept for comparison: a mode change that went through filelink would give the target its
    // write bit back.
    const auto targetMode = fs::status(dir / "ro-target").permissions();

    const fs::path root = dir / "work";
    fs::create_directories(root / "sub");
    fs::create_directory_symlink(outside, root / "dirlink");
    fs::create_directory_symlink(outside, root / "sub" / "dirlink2");
    fs::create_symlink(dir / "ro-target", root / "filelink");
    fs::create_symlink(dir / "nowhere", root / "dangling");

    // Without reset, the link to a read-only target must still count as deletable; with reset, the
    // target's mode must not change. stopOnFailure is on, so a failure at any link would show in
    // the answer.
    for (const bool reset : {false, true}) {
        EXPECT_TRUE(ClearFolder(root, reset, true, false)) << reset;
        EXPECT_TRUE(Names(root).empty());
        EXPECT_EQ(testsupport::ReadFile(outside / "keep.txt"), "keep");
        EXPECT_EQ(testsupport::ReadFile(outside / "inner" / "deep.txt"), "deep");
        EXPECT_EQ(fs::status(dir / "ro-target").permissions(), targetMode);
        // Puts back two of the links for the pass with reset on; dirlink2 and the dangling link
        // are covered by the first pass only.
        fs::create_directory_symlink(outside, root / "dirlink");
        fs::create_symlink(dir / "ro-target", root / "filelink");
    }
}

TEST(ClearFolder, FolderGivenAsALinkIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "target");
    WriteFile(dir / "target" / "keep.txt", "keep");
    fs::create_directory_symlink(dir / "target", dir / "link");
    // With a trailing slash the system would resolve the link to its target, so each spelling must
    // be cut back to "link" before the folder is opened.
    for (const std::string name : {"link", "link/", "link//"}) {
        EXPECT_FALSE(ClearFolder(dir.path() / name, true, false, true)) << name;
        // The link itself stays too, although removeFolder is on.
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(testsupport::ReadFile(dir / "target" / "keep.txt"), "keep");
    }
    // A trailing separator on a real folder is fine.
    EXPECT_TRUE(ClearFolder(dir.path() / "target/", true, false, true));
    EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace common
