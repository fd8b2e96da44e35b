#include "kestrel/core/stage/output_staging.h"

#include <gtest/gtest.h>

#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::FolderSnapshot;
using testing::SnapshotOf;
using testsupport::ReadFile;
using testsupport::TempDir;

// Writes the file, making its folder first.
void WriteFile(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    testsupport::WriteFile(file, bytes);
}

// An output folder after an earlier run, with the user's own things beside
// its files.
class OutputStagingTest : public ::testing::Test {
protected:
    OutputStagingTest() {
        WriteFile(out_ / "upload_0.sql", "old 0");
        WriteFile(out_ / "upload_1.sql", "old 1");
        WriteFile(out_ / "upload_2.sql", "old 2");
        WriteFile(out_ / "tree.sql", "old tree");
        WriteFile(out_ / "Images" / "A-1s.jpg", "old A-1s");
        WriteFile(out_ / "Images" / "Z-9s.jpg", "old Z-9s");
        WriteFile(out_ / "notes" / "readme.txt", "mine");
        WriteFile(out_ / ".kestrel-newsletter.txt", "a name like ours, not ours");
        WriteFile(dir_ / "elsewhere" / "keep.txt", "outside");
        fs::create_directory_symlink(dir_ / "elsewhere", out_ / "link");
    }

    // A new set: two SQL files and one picture.
    static void WriteNewSet(const OutputStaging& staging) {
        WriteFile(staging.Folder() / "upload_0.sql", "new 0");
        WriteFile(staging.Folder() / "upload_1.sql", "new 1");
        WriteFile(staging.Folder() / "Images" / "A-1s.jpg", "new A-1s");
    }

    TempDir dir_;
    fs::path out_ = dir_ / "out";
};

TEST_F(OutputStagingTest, WithClearingTheFolderHoldsTheNewSetAlone) {
    OutputStaging staging(out_, "Images", true);
    WriteNewSet(staging);
    staging.Commit();
    EXPECT_EQ(SnapshotOf(out_), (FolderSnapshot{{"upload_0.sql", "f:new 0"},
                                                {"upload_1.sql", "f:new 1"},
                                                {"Images", "d"},
                                                {"Images/A-1s.jpg", "f:new A-1s"}}));
    // A link is removed itself, never followed.
    EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "keep.txt"), "outside");
}

TEST_F(OutputStagingTest, WithoutClearingOnlyWhatTheNewSetReplacesGoes) {
    OutputStaging staging(out_, "Images", false);
    WriteNewSet(staging);
    staging.Commit();
    FolderSnapshot expected = {{"upload_0.sql", "f:new 0"},
                               {"upload_1.sql", "f:new 1"},
                               {"tree.sql", "f:old tree"},
                               {"Images", "d"},
                               {"Images/A-1s.jpg", "f:new A-1s"},
                               {"Images/Z-9s.jpg", "f:old Z-9s"},
                               {"notes", "d"},
                               {"notes/readme.txt", "f:mine"},
                               {".kestrel-newsletter.txt", "f:a name like ours, not ours"},
                               {"link", "l:" + (dir_ / "elsewhere").string()}};
    // "upload_2.sql" of the earlier set would be loaded with the new one.
    EXPECT_EQ(SnapshotOf(out_), expected);
}

TEST_F(OutputStagingTest, ASetWithoutSqlFilesKeepsTheEarlierOnes) {
    OutputStaging staging(out_, "Images", false);
    WriteFile(staging.Folder() / "Images" / "B-2s.jpg", "new B-2s");
    staging.Commit();
    EXPECT_EQ(ReadFile(out_ / "upload_2.sql"), "old 2");
    EXPECT_EQ(ReadFile(out_ / "Images" / "B-2s.jpg"), "new B-2s");
    EXPECT_EQ(ReadFile(out_ / "Images" / "Z-9s.jpg"), "old Z-9s");
}

TEST_F(OutputStagingTest, AnAbandonedSetLeavesTheFolderAsItWas) {
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        const FolderSnapshot before = SnapshotOf(out_);
        {
            OutputStaging staging(out_, "Images", clear);
            WriteNewSet(staging);
            EXPECT_NE(SnapshotOf(out_), before);  // the new set lies beside the old one
        }  // not committed
        EXPECT_EQ(SnapshotOf(out_), before);
    }
}

TEST_F(OutputStagingTest, LeftoversOfARunThatEndedAbruptlyGo) {
    WriteFile(out_ / ".kestrel-new" / "upload_0.sql.part", "half");
    WriteFile(out_ / ".kestrel-old3" / "upload_0.sql", "older");
    OutputStaging staging(out_, "Images", false);
    EXPECT_EQ(staging.Folder(), out_ / ".kestrel-new");
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-new" / "upload_0.sql.part"));
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-old3"));
    EXPECT_TRUE(fs::is_directory(staging.Folder() / "Images"));
    staging.Commit();
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-new"));
    EXPECT_TRUE(fs::exists(out_ / ".kestrel-newsletter.txt"));
}

// An entry of the earlier set that cannot be moved aside (its path would pass
// the system's limit of 4095 bytes once inside the hidden folder, a fault that
// holds for the superuser too): what was moved comes back, the new set goes,
// and the folder is as it was.
TEST_F(OutputStagingTest, ACommitThatCannotMoveEverythingPutsEverythingBack) {
    // A folder whose path is long enough that an entry of 200 bytes fits in
    // it (4095 bytes at most) but not in its hidden folder (13 bytes longer):
    // a path of 3888 bytes.
    fs::path deep = dir_ / "deep";
    std::size_t remaining = 3888 - deep.string().size();
    while (remaining > 256) {
        deep /= std::string(200, 'd');
        remaining -= 201;
    }
    ASSERT_GE(remaining, 2u);
    deep /= std::string(remaining - 1, 'o');
    ASSERT_EQ(deep.string().size(), 3888u);
    fs::create_directories(deep);
    const std::string longName(200, 'x');
    WriteFile(deep / "upload_0.sql", "old 0");
    WriteFile(deep / longName, "mine");
    ASSERT_LE((deep / longName).string().size(), 4095u);
    ASSERT_GT((deep / ".kestrel-old" / longName).string().size(), 4095u);

    const FolderSnapshot before = SnapshotOf(deep);
    {
        OutputStaging staging(deep, "Images", true);
        WriteFile(staging.Folder() / "upload_0.sql", "new 0");
        EXPECT_THROW(staging.Commit(), OutputCommitError);
        EXPECT_FALSE(staging.Committed());
    }
    EXPECT_EQ(SnapshotOf(deep), before);
}

// A record this program did not write whole (cut short, of another form, or
// naming a path that leaves the folder or passes through a folder of the
// user's) is never followed: the run learns why and nothing moves.
TEST_F(OutputStagingTest, ARecordThatIsNotOneOfOursMovesNothing) {
    WriteFile(dir_ / "secret.txt", "beside the folder");
    const FolderSnapshot before = SnapshotOf(out_);
    const std::string head = "kestrel-commit 1\npictures Images\n";
    const std::string records[] = {
        head + "move upload_0.sql .kestrel-old/upload_0.sql\n",  // cut short
        "kestrel-commit 2\npictures Images\nend\n",
        head + "move ../secret.txt upload_9.sql\nend\n",
        head + "move notes/readme.txt upload_9.sql\nend\n",
        head + "move /etc/hostname upload_9.sql\nend\n",
        head + "remove notes\nend\n",
        head + "rename upload_0.sql upload_9.sql\nend\n",
    };
    for (const std::string& record : records) {
        SCOPED_TRACE(record);
        WriteFile(out_ / ".kestrel-commit", record);
        try {
            FinishOutputCommit(out_, "Images");
            ADD_FAILURE() << "followed";
        } catch (const OutputCommitError& e) {
            EXPECT_NE(std::string(e.what()).find((out_ / ".kestrel-commit").string()), std::string::npos) << e.what();
        }
        fs::remove(out_ / ".kestrel-commit");
        EXPECT_EQ(SnapshotOf(out_), before);
        EXPECT_EQ(ReadFile(dir_ / "secret.txt"), "beside the folder");
    }
}

}  // namespace
}  // namespace kestrel
