#include "kestrel/core/run/run_start.h"

#include <gtest/gtest.h>

#include <thread>

#include "kestrel/core/stage/run_messages.h"
#include "platform/imaging/imaging.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/kestrel/preparation_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"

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

// In another process (a second user, a second computer): a run from the
// window of the price list args[0] into the folder args[1]; what it showed
// goes into the file args[2], one event a line.
int RunFromAnotherWindow(const std::vector<std::string>& args) {
    KestrelSettings s = testing::CsvVariant(args.at(0), args.at(1));
    s.Variant = "Другой компьютер";
    s.ClearOutFolder = true;
    PreparationInput in;
    in.settings = s;
    testing::RecordingReporter reporter;
    testing::PrepareVarsAndStart(in, reporter);
    std::string events;
    for (const std::string& e : reporter.events) events += e + "\n";
    WriteFile(args.at(2), events);
    return 0;
}
const bool kWindowRegistered = testsupport::RegisterUnprivilegedAction("RunFromAnotherWindow", RunFromAnotherWindow);

// Two processes on one output folder: while a run of this one works there,
// another process's run from the window is refused with a message that names
// the folder, and touches nothing of the first (not even its staging folder);
// once the first has ended, the other runs.
TEST(RunStart, AFolderAnotherProcessWritesIsRefusedNamingIt) {
    ASSERT_TRUE(kWindowRegistered);
    testsupport::TempDir dir;
    const fs::path out = dir / "out";
    const fs::path input = dir / "price.csv";
    const fs::path events = dir / "events.txt";
    fs::create_directories(out);
    WriteFile(input, platform::ToCp1251(testing::CsvPriceListUtf8()));
    WriteFile(out / "upload_0.sql", "last good 0");

    testing::HeldPictures held;
    testing::Steps hooks;
    hooks.pictures = &held;
    PreparationInput in;
    in.settings = testing::CsvVariant(input, out);
    testing::RecordingReporter first;
    std::thread run([&] { testing::PrepareVarsAndStart(in, first, hooks); });
    held.WaitEntered();  // its staging folder is made
    const testing::FolderSnapshot during = testing::SnapshotOf(out);
    ASSERT_TRUE(fs::is_directory(out / ".kestrel-new"));

    const int code =
        testsupport::ChildProcess::Action("RunFromAnotherWindow", {input.string(), out.string(), events.string()})
            .Wait();
    EXPECT_EQ(testsupport::ReadFile(events),
              "error|Error|Каталог \"" + fs::canonical(out).string() +
                  "\" сейчас использует другая запущенная копия программы (другой пользователь этого компьютера или "
                  "другой компьютер).\r\nДождитесь окончания её работы.\n");
    EXPECT_EQ(testing::SnapshotOf(out), during) << "nothing of the first run touched";
    held.Release();
    run.join();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(first.events.size(), 3u);
    EXPECT_EQ(first.events.back(), "info|Orvalis|Импорт данных завершен!");
    EXPECT_NE(testsupport::ReadFile(out / "upload_0.sql"), "last good 0");
    EXPECT_FALSE(fs::exists(out / ".kestrel-lock")) << "the lock's file goes with its run";

    // The folder free, the other process's run goes through.
    ASSERT_EQ(testsupport::ChildProcess::Action("RunFromAnotherWindow", {input.string(), out.string(), events.string()})
                  .Wait(),
              0);
    EXPECT_EQ(testsupport::ReadFile(events),
              "ask|Confirm|Формирование sql-файлов завершено.\r\nСтрок с ценой не числом, записана цена 0: 1 "
              "(строки 5).\r\nОткрыть каталог с файлами?\nopen|" +
                  out.string() + "\ninfo|Orvalis|Импорт данных завершен!\n");
}

}  // namespace
}  // namespace kestrel
