/*
 * Exercises the file replacement on a real temporary folder, once for successful writes and once
 * for refused ones. Contents are read back after the calls. Counting the folder's entries, hidden
 * ones included, shows whether a temporary file was left behind.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::size_t CountEntries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(AtomicFile, NewFileFollowsTheUmaskAndALinkIsWrittenThrough) {
    TempDir dir;
    // The mask belongs to the whole process, so it is restored right after the call. A mask of 027
    // turns 0666 into 0640.
    const mode_t old = ::umask(027);
    platform::ReplaceFileContents(dir / "new.bin", "abc");
    ::umask(old);
    EXPECT_EQ(ReadFile(dir / "new.bin"), "abc");
    EXPECT_EQ(fs::status(dir / "new.bin").permissions(), fs::perms(0640));

    fs::create_symlink(dir / "new.bin", dir / "link.bin");
    platform::ReplaceFileContents(dir / "link.bin", "through");
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadFile(dir / "new.bin"), "through");
    // The file and the link; a leftover would be a third entry.
    EXPECT_EQ(CountEntries(dir.path()), 2u);
}

TEST(AtomicFile, FailureKeepsTheTargetAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    WriteFile(dir / "folder" / "inside", "kept");
    EXPECT_THROW(platform::ReplaceFileContents(dir / "folder", "x"), platform::FileWriteError);
    EXPECT_EQ(ReadFile(dir / "folder" / "inside"), "kept");
    // Here the parent folder does not exist, so no temporary file can be created.
    EXPECT_THROW(platform::ReplaceFileContents(dir / "missing" / "f", "x"), platform::FileWriteError);
    EXPECT_EQ(CountEntries(dir.path()), 1u);
}

}  // namespace
