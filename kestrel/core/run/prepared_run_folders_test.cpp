// The folders of a prepared run: the output folder cleared only by a
// completed run, the FTP staging folder per variant position and refilled by
// each run, a staging folder that cannot be emptied refusing the run.
#include "kestrel/core/stage/run_folders.h"

#include <gtest/gtest.h>

#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/stage/run_messages.h"
#include "platform/files/folders.h"
#include "tests/support/kestrel/preparation_fixture.h"

namespace kestrel {
namespace {

using testing::PreparationTest;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST_F(PreparationTest, LocalFoldersAreClearedOnlyByACompletedRun) {
    WriteFile(dir_ / "out" / "old.sql", "x");
    WriteFile(dir_ / "pics" / "A-1.jpg", "x");
    KestrelSettings s = Valid();
    s.ClearOutFolder = true;
    s.NamePictFolder = "my/pics\\";

    // A failed check leaves the output folder as it was.
    KestrelSettings failing = s;
    failing.InputFile = P("none.csv");
    EXPECT_FALSE(PrepareRun(Input(failing)).Ok());
    EXPECT_TRUE(fs::exists(dir_ / "out" / "old.sql"));

    // The checks change nothing on disk; the run's folders neither: the run
    // writes beside the folder's content, which its commit clears.
    const PreparationResult r = PrepareRun(Input(s));
    ASSERT_TRUE(r.Ok()) << r.report;
    {
        const std::unique_ptr<OutputStaging> staging = ReadyRunFolders(r.run);
        ASSERT_NE(staging, nullptr);
        EXPECT_EQ(r.run.settings.NamePictFolder, "mypics");
        EXPECT_TRUE(r.run.stagingFolder.empty());
        EXPECT_TRUE(fs::exists(dir_ / "out" / "old.sql"));
        EXPECT_TRUE(fs::is_directory(staging->Folder() / "mypics"));
        staging->Commit();
    }
    EXPECT_FALSE(fs::exists(dir_ / "out" / "old.sql"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "inner"));
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "mypics"));
    EXPECT_TRUE(fs::exists(dir_ / "pics" / "A-1.jpg"));

    // Without clearing, what is there stays.
    WriteFile(dir_ / "out" / "mypics" / "keep.jpg", "x");
    s.ClearOutFolder = false;
    const PreparationResult kept = PrepareRun(Input(s));
    ASSERT_TRUE(kept.Ok());
    ReadyRunFolders(kept.run)->Commit();
    EXPECT_TRUE(fs::exists(dir_ / "out" / "mypics" / "keep.jpg"));

    // Pictures only, same folders, clearing on: nothing is deleted.
    s.ClearOutFolder = true;
    s.InputFile = "";
    s.PictureFolder = P("out");
    EXPECT_EQ(PrepareRun(Input(s)).report, kSameFoldersMessage);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "mypics" / "keep.jpg"));
}


TEST_F(PreparationTest, StagingFolderThatCannotBeEmptiedRefusesTheRun) {
    KestrelSettings s = Valid();
    DeliverByFtp(s);
    // The staging folder's place holds a link to a folder with a stale SQL
    // file: the clean refuses a linked folder and leaves the file.
    fs::create_directories(dir_ / "elsewhere");
    WriteFile(dir_ / "elsewhere" / "upload_0.sql", "stale");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "temp" / "UserFiles");
    const PreparationResult r = PrepareRun(Input(s));
    ASSERT_TRUE(r.Ok()) << r.report;
    try {
        ReadyRunFolders(r.run);
        ADD_FAILURE() << "the run was not refused";
    } catch (const platform::FolderError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(kStagingNotClearedMessage)) << e.what();
    }
    EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "upload_0.sql"), "stale");
}

TEST_F(PreparationTest, FtpStagingFolderPerVariantPosition) {
    KestrelSettings s = Valid();
    DeliverByFtp(s);
    s.NamePictFolder = "";

    PreparationInput first = Input(s);
    first.loaderScript = std::string("<?php echo 'Done'; ?>");
    const PreparationResult r0 = PrepareRun(first);
    ASSERT_TRUE(r0.Ok()) << r0.report;
    EXPECT_EQ(ReadyRunFolders(r0.run), nullptr);
    EXPECT_EQ(r0.run.stagingFolder, dir_.path() / "temp" / "UserFiles");
    EXPECT_TRUE(fs::is_directory(r0.run.stagingFolder / "Images"));
    EXPECT_EQ(ReadFile(r0.run.stagingFolder / "kestrel.php"), "<?php echo 'Done'; ?>");

    // Refilled by the next run: what the last run left goes.
    WriteFile(r0.run.stagingFolder / "upload_0.sql", "x");
    WriteFile(r0.run.stagingFolder / "Images" / "A-1.jpg", "x");
    PreparationInput again = Input(s);  // no loader script: none written
    const PreparationResult r1 = PrepareRun(again);
    ReadyRunFolders(r1.run);
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "upload_0.sql"));
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "Images" / "A-1.jpg"));
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "kestrel.php"));

    PreparationInput second = Input(s);
    second.variantPosition = 1;
    const PreparationResult r2 = PrepareRun(second);
    ReadyRunFolders(r2.run);
    EXPECT_EQ(r2.run.stagingFolder, dir_.path() / "temp" / "UserFiles1");
    EXPECT_TRUE(fs::is_directory(r2.run.stagingFolder / "Images"));
}

}  // namespace
}  // namespace kestrel
