#include "kestrel/core/run/run_start.h"

#include <gtest/gtest.h>

#include "kestrel/core/stage/run_messages.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/preparation_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"

namespace kestrel {
namespace {

using testing::DoProcess;
using testing::PrepareVarsAndStart;

using testing::PreparationTest;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST_F(PreparationTest, ARefusedRunDeletesNothing) {
    fs::create_directories(dir_ / "out" / "lists");
    WriteFile(dir_ / "out" / "lists" / "price.csv", "A-1;Чайник;10\r\n");
    platform::SavePicture(platform::PixelImage(8, 4, 4), dir_ / "out" / "logo.png");
    // A refused run deletes nothing.
    KestrelSettings s = Valid();
    s.InputFile = P("out/lists/price.csv");
    s.ClearOutFolder = true;
    s.PictureFolder = "";
    testing::RecordingReporter reporter;
    EXPECT_FALSE(PrepareVarsAndStart(Input(s), reporter).Ok());
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + std::string(kInputInClearedFolderMessage)});
    EXPECT_TRUE(fs::exists(dir_ / "out" / "lists" / "price.csv"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "logo.png"));
}


TEST_F(PreparationTest, ScheduledFailureGoesToFiveLogLines) {
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    KestrelSettings s = Valid();
    s.Variant = "Опт";
    s.InputFile = "";
    s.OutFolder = "";
    s.PictureFolder = "";
    PreparationInput in = Input(s, RunMode::Scheduled);
    in.clock = &clock;
    testing::RecordingReporter reporter;
    const PreparationResult r = PrepareVarsAndStart(in, reporter);
    EXPECT_FALSE(r.Ok());
    const std::string stamp = "05.03.2024 7:05:09";
    EXPECT_EQ(reporter.logLines,
              (std::vector<std::string>{
                  stamp + "  =================================================",
                  stamp + "  Начало формирования sql-файлов [Опт]",
                  stamp + "  Не указан входной файл данных!\r\nКаталог для записи SQL-файлов не существует!",
                  stamp + "  Окончание формирования sql-файлов [Опт]",
                  stamp + "  =================================================",
              }));
    EXPECT_TRUE(reporter.events.empty());
}

}  // namespace
}  // namespace kestrel
