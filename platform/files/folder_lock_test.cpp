#include "platform/files/folder_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/folders.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr const char* kName = ".lock";

// Another process tries the lock of the folder in args[0]: 0 when it had it
// (and let go), 3 when another holder has it.
int TakeInAnotherProcess(const std::vector<std::string>& args) {
    return FolderLock::TryTake(args.at(0), kName) ? 0 : 3;
}
const bool kActionRegistered = testsupport::RegisterUnprivilegedAction("TakeFolderLock", TakeInAnotherProcess);

int TakeInChild(const fs::path& folder) {
    return testsupport::ChildProcess::Action("TakeFolderLock", {folder.string()}).Wait();
}

TEST(FolderLock, OneHolderAtATimeAcrossProcessesAndWithinOne) {
    ASSERT_TRUE(kActionRegistered);
    TempDir dir;
    {
        std::optional<FolderLock> held = FolderLock::TryTake(dir.path(), kName);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->Path(), dir / kName);
        EXPECT_EQ(TakeInChild(dir.path()), 3) << "a second process is shut out";
        EXPECT_FALSE(FolderLock::TryTake(dir.path(), kName)) << "so is a second holder of this process";
        // Handed on by a move, still held.
        FolderLock moved = std::move(*held);
        held.reset();
        EXPECT_EQ(TakeInChild(dir.path()), 3);
    }
    // Let go: the file goes with it, and the next holder of either kind has it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / kName)));
    EXPECT_EQ(TakeInChild(dir.path()), 0);
    EXPECT_TRUE(FolderLock::TryTake(dir.path(), kName));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / kName)));
}

TEST(FolderLock, AFileLeftByAKilledHolderIsTakenOver) {
    TempDir dir;
    testsupport::WriteFile(dir / kName, "");
    EXPECT_TRUE(FolderLock::TryTake(dir.path(), kName));
    EXPECT_FALSE(fs::exists(dir / kName));
}

TEST(FolderLock, ALinkInThePlaceOfTheFileIsAnError) {
    TempDir dir;
    testsupport::WriteFile(dir / "elsewhere", "someone's");
    fs::create_symlink(dir / "elsewhere", dir / kName);
    EXPECT_THROW(FolderLock::TryTake(dir.path(), kName), FolderError);
    EXPECT_EQ(testsupport::ReadFile(dir / "elsewhere"), "someone's");
    EXPECT_THROW(FolderLock::TryTake(dir / "missing", kName), FolderError);
}

}  // namespace
}  // namespace platform
