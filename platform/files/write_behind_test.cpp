#include "platform/files/write_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

// Files come out whole and in order, whether the caller is held back after
// every byte (a bound of one byte) or never.
TEST(WriteBehind, WritesEachFileWholeWhateverTheBound) {
    for (const std::size_t bound : {std::size_t{1}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bound);
        TempDir dir;
        {
            platform::WriteBehind writer(platform::FileAccess::Shared, bound);
            for (int n = 0; n < 20; ++n) {
                writer.Create(dir / std::to_string(n));
                for (int k = 0; k <= n; ++k) writer.Write(std::to_string(k) + ";");
                if (n % 2 == 0) writer.Close();  // a new file closes the one before as well
            }
            writer.Create(dir / "empty");
            writer.Wait();
        }
        for (int n = 0; n < 20; ++n) {
            std::string expected;
            for (int k = 0; k <= n; ++k) expected += std::to_string(k) + ";";
            EXPECT_EQ(ReadFile(dir / std::to_string(n)), expected) << n;
        }
        EXPECT_EQ(ReadFile(dir / "empty"), "");
    }
}

// A new file takes its name when it is free and the other name when not,
// and the caller is told which, on the writer's thread, before Wait returns.
TEST(WriteBehind, CreateNewSaysWhichNameTheFileGot) {
    TempDir dir;
    testsupport::WriteFile(dir / "1", "previous");
    std::vector<int> own(3, -1);
    {
        platform::WriteBehind writer;
        for (int n = 0; n < 3; ++n) {
            writer.CreateNew(dir / std::to_string(n), dir / (std::to_string(n) + ".part"),
                             [&own, n](bool isOwn) { own[static_cast<std::size_t>(n)] = isOwn; });
            writer.Write("file " + std::to_string(n));
        }
        writer.Close();
        writer.Wait();
        EXPECT_EQ(own, (std::vector<int>{1, 0, 1}));
    }
    EXPECT_EQ(ReadFile(dir / "0"), "file 0");
    EXPECT_EQ(ReadFile(dir / "1"), "previous");
    EXPECT_EQ(ReadFile(dir / "1.part"), "file 1");
    EXPECT_EQ(ReadFile(dir / "2"), "file 2");
}

// The first failure comes back to the caller, says which step failed, stops
// the files after it, and is forgotten when the caller gives up.
TEST(WriteBehind, ReportsTheFirstFailureAndSkipsTheRestUntilAbandoned) {
    TempDir dir;
    platform::WriteBehind writer;
    writer.Create(dir / "missing" / "a");
    writer.Write("x");
    writer.Close();
    writer.Create(dir / "after");
    writer.Write("y");
    try {
        writer.Wait();
        ADD_FAILURE() << "no failure";
    } catch (const platform::FileWriteError& e) {
        EXPECT_TRUE(e.creating());
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.path(), dir / "missing" / "a");
    }
    EXPECT_FALSE(fs::exists(dir / "after"));
    EXPECT_THROW(writer.Create(dir / "later"), platform::FileWriteError);

    writer.Abandon();
    // A device that takes no bytes: the write fails, not the creation.
    ASSERT_TRUE(fs::exists("/dev/full"));
    writer.Create("/dev/full");
    writer.Write(std::string(100000, 'z'));
    writer.Close();
    try {
        writer.Wait();
        ADD_FAILURE() << "no failure";
    } catch (const platform::FileWriteError& e) {
        EXPECT_FALSE(e.creating());
        EXPECT_EQ(e.code(), ENOSPC);
    }

    writer.Abandon();
    writer.Create(dir / "fresh");
    writer.Write("ok");
    writer.Close();
    writer.Wait();
    EXPECT_EQ(ReadFile(dir / "fresh"), "ok");
}

// Given up midway: what was not written yet is dropped and the worker ends
// without waiting for anything.
TEST(WriteBehind, GivingUpDropsWhatIsLeft) {
    TempDir dir;
    {
        platform::WriteBehind writer(platform::FileAccess::Shared, 1);
        for (int n = 0; n < 50; ++n) {
            writer.Create(dir / std::to_string(n));
            writer.Write(std::string(1000, 'a'));
        }
        writer.Abandon();
        writer.Create(dir / "next");
        writer.Write("b");
    }  // destroyed with a job that may not have been done
    for (int n = 0; n < 50; ++n) {
        if (fs::exists(dir / std::to_string(n))) {
            const std::string bytes = ReadFile(dir / std::to_string(n));
            EXPECT_TRUE(bytes.empty() || bytes == std::string(1000, 'a')) << n;
        }
    }
}

}  // namespace
