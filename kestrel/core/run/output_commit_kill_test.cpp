// A commit killed at each of its steps, and a commit's finishing killed at
// each of its own: the next run, one that fails while it reads, finds the
// output folder holding exactly the earlier set (a kill before the commit was
// recorded) or exactly the new one.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/stage/output_staging.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/kestrel/other_disk_folder.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::FolderSnapshot;
using testing::SnapshotOf;
using testsupport::WriteFile;

constexpr const char* kPictures = "Image01";

// Ends this process at the step `at` of a commit or a finishing, as a kill
// would; the count of steps is written to `steps` first.
CommitStepHook KillAt(int at, const fs::path& steps) {
    return [at, steps](int step, int count) {
        if (step == 0) WriteFile(steps, std::to_string(count));
        if (step == at) ::raise(SIGKILL);
    };
}

// In another process: stages the new set in args[0] (clearing when args[1] is
// "1") and commits it, killed at step args[2] (or not at all, past the last).
int CommitKilledAt(const std::vector<std::string>& args) {
    const fs::path out = args.at(0);
    OutputStaging staging(out, kPictures, args.at(1) == "1");
    WriteFile(staging.Folder() / "upload_0.sql", "new 0");
    WriteFile(staging.Folder() / "upload_1.sql", "new 1");
    WriteFile(staging.Folder() / "tree.sql", "new tree");
    WriteFile(staging.Folder() / kPictures / "A-1s.jpg", "new A-1s");
    WriteFile(staging.Folder() / kPictures / "B-2s.jpg", "new B-2s");
    return staging.Commit({}, KillAt(std::stoi(args.at(2)), args.at(3))) ? 0 : 2;
}
const bool kCommitRegistered = testsupport::RegisterUnprivilegedAction("CommitKilledAt", CommitKilledAt);

// In another process: finishes the recorded commit in args[0], killed at
// step args[1].
int FinishKilledAt(const std::vector<std::string>& args) {
    FinishOutputCommit(args.at(0), kPictures, KillAt(std::stoi(args.at(1)), args.at(2)));
    return 0;
}
const bool kFinishRegistered = testsupport::RegisterUnprivilegedAction("FinishKilledAt", FinishKilledAt);

enum class Mode { Clearing, Merging, MergingIntoAnotherDisk };

class OutputCommitKillTest : public ::testing::TestWithParam<Mode> {
protected:
    OutputCommitKillTest() {
        WriteFile(input_, platform::ToCp1251("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
                                             "A-1;Чайник;Сталь;100;3;7\r\n"
                                             "B-2;" + std::string(kMaxValueChars + 1, 'x') + ";;12,5;10;7\r\n"));
    }

    bool Clearing() const { return GetParam() == Mode::Clearing; }

    // What the last good run and the user left in the output folder.
    void MakeEarlierSet() {
        fs::remove_all(out_);
        fs::create_directories(out_ / "notes");
        WriteFile(out_ / "upload_0.sql", "old 0");
        WriteFile(out_ / "upload_1.sql", "old 1");
        WriteFile(out_ / "upload_2.sql", "old 2");
        WriteFile(out_ / "notes" / "readme.txt", "the user's own");
        fs::path pictures = out_ / kPictures;
        if (GetParam() == Mode::MergingIntoAnotherDisk) {
            fs::remove_all(disk_.path());
            fs::create_directories(disk_.path());
            fs::create_directory_symlink(disk_.path(), pictures);
        } else {
            fs::create_directories(pictures);
        }
        WriteFile(pictures / "A-1s.jpg", "old A-1s");
        WriteFile(pictures / "Z-9s.jpg", "old Z-9s");
    }

    // The output folder and, when the pictures lie on another disk, that
    // folder too.
    FolderSnapshot State() const {
        FolderSnapshot state = SnapshotOf(out_);
        if (GetParam() == Mode::MergingIntoAnotherDisk)
            for (const auto& [name, entry] : SnapshotOf(disk_.path())) state["disk/" + name] = entry;
        return state;
    }

    int Steps() const { return std::stoi(testsupport::ReadFile(steps_)); }

    testsupport::ChildProcess Commit(int killAt) const {
        return testsupport::ChildProcess::Action(
            "CommitKilledAt", {out_.string(), Clearing() ? "1" : "0", std::to_string(killAt), steps_.string()});
    }

    // A run that fails while it reads its price list, the way a user's next
    // run would.
    void RunThatFailsWhileReading() const {
        KestrelSettings s = testing::CsvVariant(input_, out_);
        s.PictureFolder = "";
        s.NamePictFolder = kPictures;
        s.ClearOutFolder = Clearing();
        PreparationInput in;
        in.settings = s;
        testing::RecordingReporter reporter;
        ASSERT_TRUE(testing::PrepareVarsAndStart(in, reporter).Ok());
        ASSERT_EQ(reporter.events.size(), 1u);
        EXPECT_TRUE(reporter.events[0].starts_with("failure|")) << reporter.events[0];
    }

    testsupport::TempDir dir_;
    fs::path out_ = dir_ / "out";
    fs::path input_ = dir_ / "price.csv";
    fs::path steps_ = dir_ / "steps.txt";
    testing::OtherDiskFolder disk_;
};

TEST_P(OutputCommitKillTest, TheNextRunFindsOneWholeSet) {
    ASSERT_TRUE(kCommitRegistered);
    ASSERT_TRUE(disk_.Made()) << "no folder on another file system than the build tree under /dev/shm";
    // The two sets, from a commit that went through.
    MakeEarlierSet();
    const FolderSnapshot earlier = State();
    ASSERT_EQ(Commit(1000).Wait(), 0);
    const FolderSnapshot fresh = State();
    ASSERT_NE(fresh, earlier);
    const int steps = Steps();
    ASSERT_GE(steps, 8);

    for (int at = 0; at < steps; ++at) {
        SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
        MakeEarlierSet();
        ASSERT_EQ(Commit(at).Wait(), -SIGKILL);
        RunThatFailsWhileReading();
        // Step 0 comes before the record.
        EXPECT_EQ(State(), at == 0 ? earlier : fresh);
    }
}

// The finishing itself killed, at each of its steps: the one after it still
// finishes the commit. Its steps are of one kind whatever the mode; pictures
// on another disk give them both file systems.
using OutputCommitFinishingKillTest = OutputCommitKillTest;

TEST_P(OutputCommitFinishingKillTest, AKilledFinishingIsFinishedByTheNextRun) {
    ASSERT_TRUE(kFinishRegistered);
    ASSERT_TRUE(disk_.Made()) << "no folder on another file system than the build tree under /dev/shm";
    MakeEarlierSet();
    ASSERT_EQ(Commit(1000).Wait(), 0);
    const FolderSnapshot fresh = State();
    const int middle = Steps() / 2;
    const fs::path finishSteps = dir_ / "finish-steps.txt";
    int steps = 1;
    for (int at = 0; at < steps; ++at) {
        SCOPED_TRACE("finishing killed at step " + std::to_string(at));
        MakeEarlierSet();
        ASSERT_EQ(Commit(middle).Wait(), -SIGKILL);
        ASSERT_EQ(testsupport::ChildProcess::Action("FinishKilledAt", {out_.string(), std::to_string(at),
                                                                        finishSteps.string()})
                      .Wait(),
                  -SIGKILL);
        steps = std::stoi(testsupport::ReadFile(finishSteps));
        RunThatFailsWhileReading();
        EXPECT_EQ(State(), fresh);
    }
    EXPECT_GE(steps, 4);
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& mode) {
    switch (mode.param) {
        case Mode::Clearing: return "Clearing";
        case Mode::Merging: return "Merging";
        case Mode::MergingIntoAnotherDisk: return "MergingIntoAnotherDisk";
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputCommitKillTest,
                         ::testing::Values(Mode::Clearing, Mode::Merging, Mode::MergingIntoAnotherDisk), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, OutputCommitFinishingKillTest, ::testing::Values(Mode::MergingIntoAnotherDisk),
                         ModeName);

}  // namespace
}  // namespace kestrel
