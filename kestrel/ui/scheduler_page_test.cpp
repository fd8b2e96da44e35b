// The page "Автовыполнение" of the main window: starting and stopping a
// variant's schedule, the task list, the tick with a clock the test sets, the
// end-of-run balloon and the log file button.
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/recording_dialogs.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/kestrel/run_waiting.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/core/settings/settings_io.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using common::testing::RecordingDialogs;

// The window's own timer is stopped: the test ticks by hand, at the seconds
// its clock is set to.
struct SchedulerFixture {
    // Prepares the settings file before the window is built from it. Without a variant the file
    // exists but is empty, and the window then shows the main variant "Основной". With ticking
    // true the window's own timer keeps running.
    explicit SchedulerFixture(const KestrelSettings* variant = nullptr, bool ticking = false) {
        if (variant) {
            const VariantSections sections = SectionsOfVariant(variant->Variant);
            // EXPECT and not ASSERT, because gtest's fatal checks return from the function and
            // cannot be used in a constructor. A failed write is reported and the construction
            // goes on.
            EXPECT_TRUE(WriteIniSection(settingsFile(), sections.Common, variant->Variant, *variant));
            EXPECT_TRUE(WriteIniSection(settingsFile(), sections.Resample, variant->Variant, *variant));
        } else {
            testsupport::WriteFile(settingsFile(), "");
        }
        // Set before the window exists, so a box shown during its construction is recorded too.
        // The text is stored before onMessage runs, so a hook already finds its message in the
        // list. onMessage is looked up at each message, so a test can set or clear it at any time.
        dialogs.onShown = [this](const RecordingDialogs::Entry& e) {
            if (e.kind == RecordingDialogs::Kind::Message) messages.push_back(e.text);
            if (e.kind == RecordingDialogs::Kind::Balloon) balloons.push_back(e.caption + QStringLiteral("|") + e.text);
            if (onMessage && e.kind == RecordingDialogs::Kind::Message) onMessage();
        };
        window = std::make_unique<TFormMain>(dir.path(), settingsFile(), &dialogs);
        window->SetClock(clock);
        // From here on a tick happens when a test calls Timer1Timer() itself, so no task starts
        // between two checks.
        if (!ticking) Find<QTimer>("Timer1")->stop();
        window->SelectOptionPage(4);
        window->show();
    }
    // The body runs before the members are destroyed, so workers have ended while the window and
    // the folder still exist, even when a failed ASSERT left the test early.
    ~SchedulerFixture() { window->ScheduledRunList().StopAndWait(); }

    fs::path settingsFile() const { return dir / "OrvalisSQLFiles.ini"; }
    // A widget that is not found fails the test with its name, and the null pointer is still
    // returned. QWidget as T finds a widget of whatever class, which is enough for checking its
    // enabled state.
    template <typename T>
    T* Find(const char* name) const {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string Stored(std::string_view section, std::string_view key) const {
        // Opened anew on each call, so the answer is what the file holds now. "<missing>" tells a
        // key that was not written from a stored "0".
        platform::ProfileIni ini(settingsFile());
        return ini.ReadString(section, key, "<missing>");
    }
    // Lets the workers end and their reports reach the window.
    void WaitForRuns() {
        window->ScheduledRunList().Wait();
        // Has to follow Wait(): the reports queued by the ended workers are delivered here, on the
        // window's thread. Task states and balloons checked earlier could still be the old ones.
        QCoreApplication::processEvents();
    }
    QTreeWidget* Tasks() const { return Find<QTreeWidget>("TaskList"); }

    testsupport::TempDir dir;
    // Stands still until a test sets it, so due times and the stamps in the log can be compared
    // exactly.
    platform::FixedClock clock{platform::DateTime{2024, 1, 1, 9, 0, 0}};
    std::unique_ptr<TFormMain> window;
    RecordingDialogs dialogs;
    std::vector<QString> messages;
    std::vector<QString> balloons;
    // Runs while a message box is open.
    std::function<void()> onMessage;
};

TEST(SchedulerPage, EnabledStatesFollowTheModeAndTheSchedule) {
    // An empty settings file gives the page its default state; the timer is left running for the
    // last check of this test.
    SchedulerFixture f(nullptr, true);
    auto* byClock = f.Find<QRadioButton>("cond_time");
    auto* byTimer = f.Find<QRadioButton>("cond_timer");
    auto* dateOnly = f.Find<QCheckBox>("date_setCheck");
    ASSERT_TRUE(byClock->isChecked());
    EXPECT_TRUE(f.Find<QWidget>("time_set")->isEnabled());
    EXPECT_TRUE(f.Find<QWidget>("d2")->isEnabled());
    EXPECT_FALSE(f.Find<QWidget>("timer_set")->isEnabled());
    // In clock mode d2 and date_set exclude each other: this box turns the first off and the
    // second on.
    dateOnly->setChecked(true);
    EXPECT_FALSE(f.Find<QWidget>("d2")->isEnabled());
    EXPECT_TRUE(f.Find<QWidget>("date_set")->isEnabled());
    // The timer mode wins over the box above: date_setCheck is still checked, yet date_set is
    // disabled.
    byTimer->setChecked(true);
    EXPECT_TRUE(f.Find<QWidget>("timer_set")->isEnabled());
    EXPECT_FALSE(f.Find<QWidget>("time_set")->isEnabled());
    EXPECT_FALSE(f.Find<QWidget>("date_set")->isEnabled());
    EXPECT_TRUE(f.Find<QWidget>("btnSchedulStart")->isEnabled());
    EXPECT_FALSE(f.Find<QWidget>("btnSchedulStop")->isEnabled());
    // Enabled although there is no log yet; whether there is a file to open is decided at the
    // click.
    EXPECT_TRUE(f.Find<QWidget>("BitBtn1")->isEnabled());
    EXPECT_TRUE(f.Find<QTimer>("Timer1")->isActive());
}

// The click on start carries the page's values into the variant's schedule section and lists the
// task; the click on stop stores the new state and takes the task off the list.
TEST(SchedulerPage, StartAndStopStoreTheScheduleAndRebuildTheList) {
    SchedulerFixture f;
    f.Find<QRadioButton>("cond_timer")->setChecked(true);
    f.Find<QDateTimeEdit>("timer_set")->setTime(QTime(0, 20, 0));
    f.Find<QPushButton>("btnSchedulStart")->click();
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "1");
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "UseTimer"), "1");
    ASSERT_EQ(f.Tasks()->topLevelItemCount(), 1);
    // The first time is what remains and the second the whole interval. The clock has not moved
    // since the start, so both are 0:20:00.
    EXPECT_EQ(f.Tasks()->topLevelItem(0)->text(0),
              QStringLiteral("Выгрузка файлов через 0:20:00 из 0:20:00 (вариант настроек \"Основной\")"));
    EXPECT_FALSE(f.Find<QWidget>("btnSchedulStart")->isEnabled());
    EXPECT_TRUE(f.Find<QWidget>("btnSchedulStop")->isEnabled());

    f.Find<QPushButton>("btnSchedulStop")->click();
    // Stopping writes "0" and keeps the section; a schedule that was never started would read
    // "<missing>".
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "0");
    EXPECT_EQ(f.Tasks()->topLevelItemCount(), 0);
    EXPECT_TRUE(f.Find<QWidget>("btnSchedulStart")->isEnabled());
    EXPECT_TRUE(f.messages.empty());
}

TEST(SchedulerPage, YmlInputCannotBeScheduled) {
    // Each input meets one condition alone: the first is a web address without an .xml ending, the
    // second a local path with one. The capitals show that letter case does not matter.
    for (const char* input : {"HTTP://shop.example/yml", "/data/price.XML"}) {
        SchedulerFixture f;
        f.Find<QLineEdit>("IFile")->setText(QString::fromUtf8(input));
        f.Find<QPushButton>("btnSchedulStart")->click();
        ASSERT_EQ(f.messages.size(), 1u) << input;
        EXPECT_EQ(f.messages[0], QStringLiteral("Обработка данных Яндекс.Маркет возможна только в интерактивном режиме!"));
        EXPECT_FALSE(f.Find<QCheckBox>("cbSchedul")->isChecked());
        // The refusal comes before anything is stored, so there is not even a "0" in the file.
        EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "<missing>");
        EXPECT_EQ(f.Tasks()->topLevelItemCount(), 0);
    }
}

TEST(SchedulerPage, TimerTaskRunsOnItsWorkerAndEndsWithTheBalloon) {
    // Declared before the fixture and so destroyed after it: the fixture's end stops the worker
    // while its input and output folders still exist.
    testsupport::TempDir data;
    const fs::path input = data / "price.csv";
    const fs::path out = data / "out";
    fs::create_directories(out);
    testsupport::WriteFile(input, platform::ToCp1251(testing::CsvPriceListUtf8()));
    KestrelSettings v = testing::CsvVariant(input, out);
    // The name of the variant the window opens with, so the page's start button schedules this
    // one.
    v.Variant = kMainVariantName;
    SchedulerFixture f(&v);

    f.Find<QRadioButton>("cond_timer")->setChecked(true);
    f.Find<QDateTimeEdit>("timer_set")->setTime(QTime(0, 0, 30));
    f.Find<QPushButton>("btnSchedulStart")->click();
    ASSERT_EQ(f.Tasks()->topLevelItemCount(), 1);

    // Both sides of the due moment: started at 9:00:00 with 30 seconds, the task is not due at
    // 9:00:29 (29 < 30) and is due at 9:00:30.
    f.clock.Set({2024, 1, 1, 9, 0, 29});
    f.window->Timer1Timer();
    EXPECT_EQ(f.window->ScheduledRunList().Working(), 0);
    f.clock.Set({2024, 1, 1, 9, 0, 30});
    f.window->Timer1Timer();
    ASSERT_EQ(f.window->Tasks().Count(), 1);
    // Does not race with the worker: even if that has already ended, its report waits for the
    // window's events, which have not run since the tick.
    EXPECT_EQ(f.window->Tasks().Items()[0].state, TaskState::Running);
    EXPECT_EQ(f.Tasks()->topLevelItem(0)->text(0),
              QStringLiteral("Выполнение формирования файлов  (вариант настроек \"Основной\")"));
    // A single run: its schedule is stopped in the file at its start, and the
    // start button of the variant shown is available again.
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "0");
    EXPECT_TRUE(f.Find<QWidget>("btnSchedulStart")->isEnabled());

    f.WaitForRuns();
    EXPECT_EQ(f.balloons, std::vector<QString>{QStringLiteral("Kestrel Orvalis|Завершено формирование sql-файлов")});
    EXPECT_EQ(f.window->Tasks().Items()[0].state, TaskState::Finished);
    // A finished task stays in the list until the following tick, which removes it.
    f.window->Timer1Timer();
    EXPECT_EQ(f.Tasks()->topLevelItemCount(), 0);

    EXPECT_TRUE(fs::exists(out / "upload_0.sql"));
    const std::string log = platform::FromCp1251(testsupport::ReadFile(f.dir / "SQLFiles.log"));
    EXPECT_NE(log.find("01.01.2024 9:00:30  Начало формирования sql-файлов [Основной]\r\n"), std::string::npos) << log;
    // This line is logged with a carriage return before its stamp, and the search includes it.
    EXPECT_NE(log.find("\r01.01.2024 9:00:30  В локальную папку скопировано 3 файлов!\r\n"), std::string::npos) << log;
    EXPECT_TRUE(f.messages.empty());
}

// The claim is taken by hand in place of a real scheduled run, so the refusal can be checked
// without a worker or any timing.
TEST(SchedulerPage, InteractiveRunOfAVariantThatRunsByScheduleIsRefused) {
    SchedulerFixture f;
    RunClaims::Claim held;  // a scheduled run of it works
    RunClaimKeys keys;
    keys.variant = "Основной";
    keys.suffix = "Osnovnoy";
    // A result that tests as false means the claim was granted. The keys name the variant and no
    // folder, so the conflict found below is over the variant itself.
    ASSERT_FALSE(f.window->Claims().TryClaim(keys, true, held));
    f.Find<QPushButton>("BtnExec")->click();
    // The refusal is shown in the course of the run, so the messages are counted after its end.
    ASSERT_TRUE(testing::WaitForRunEnd());
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0], QStringLiteral("Вариант настроек \"Основной\" сейчас выполняется по расписанию.\n"
                                            "Дождитесь окончания его выполнения."));
}

TEST(SchedulerPage, LogButtonOpensAnExistingLogOnly) {
    SchedulerFixture f;
    f.Find<QToolButton>("BitBtn1")->click();
    // Read from the recorder, since the fixture's handler sorts out messages and balloons but not
    // opened files.
    EXPECT_TRUE(f.dialogs.Texts(RecordingDialogs::Kind::Open).empty());
    testsupport::WriteFile(f.dir / "SQLFiles.log", "x\r\n");
    f.Find<QToolButton>("BitBtn1")->click();
    EXPECT_EQ(f.dialogs.Texts(RecordingDialogs::Kind::Open), std::vector<QString>{QString::fromStdString((f.dir / "SQLFiles.log").string())});
}

// The due variant is not the one shown. Its run must take its settings from the file, and must
// neither reload the window nor store the window's page into the other variant's section.
TEST(SchedulerPage, AnotherVariantsSingleRunLeavesTheWindowAndItsSectionAlone) {
    testsupport::TempDir data;
    const fs::path input = data / "price.csv";
    fs::create_directories(data / "out");
    testsupport::WriteFile(input, platform::ToCp1251(testing::CsvPriceListUtf8()));
    KestrelSettings shown = testing::CsvVariant(input, data / "out");
    shown.Variant = kMainVariantName;
    SchedulerFixture f(&shown);
    // The variant "Склад", scheduled by clock from 9:00 with its own output.
    KestrelSettings other = testing::CsvVariant(input, data / "out2");
    other.Variant = "Склад";
    other.SchedulStart = true;
    // Equal to the fixture's clock, so the task is due at the first tick.
    other.TimeSet = platform::MakeTime(9, 0, 0);
    // Serves as a marker: had the window's page been stored into this section, the "0" expected
    // below could be replaced by the page's own value.
    other.D6 = false;
    fs::create_directories(data / "out2");
    for (const std::string& section : {std::string("Common_Sklad"), std::string("Resample_Sklad"),
                                       std::string("Schedule_Sklad")})
        ASSERT_TRUE(WriteIniSection(f.settingsFile(), section, other.Variant, other));
    // The sections were written after the window was built, so the list has to be filled again
    // before the task is known.
    f.window->FillTaskList();
    ASSERT_EQ(f.Tasks()->topLevelItemCount(), 1);
    EXPECT_EQ(f.Tasks()->topLevelItem(0)->text(0), QStringLiteral("Выгрузка файлов в 9:00:00 (вариант настроек \"Склад\")"));
    // An edit that is not in the file: a reload of the window would lose it.
    f.Find<QLineEdit>("IFile")->setText(QStringLiteral("edited but not stored.csv"));
    const KestrelSettings before = f.window->Settings();

    f.window->Timer1Timer();
    f.WaitForRuns();
    EXPECT_EQ(f.window->Settings(), before);
    EXPECT_EQ(f.Find<QLineEdit>("IFile")->text(), QStringLiteral("edited but not stored.csv"));
    // MultiExec was not set for this variant, so it is a single run and its schedule is stopped in
    // the file.
    EXPECT_EQ(f.Stored("Schedule_Sklad", "SchedulStart"), "0");
    EXPECT_EQ(f.Stored("Schedule_Sklad", "D6"), "0") << "the window's page is not written into it";
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "<missing>");
    EXPECT_TRUE(fs::exists(data / "out2" / "upload_0.sql"));
    EXPECT_FALSE(fs::exists(data / "out" / "upload_0.sql"));
}

// A due task whose settings fail the checks: its worker logs the five lines
// and ends the task; no balloon says that files were made.
TEST(SchedulerPage, ATaskItsChecksRefuseEndsWithoutTheBalloon) {
    testsupport::TempDir data;
    KestrelSettings v = testing::CsvVariant(data / "missing.csv", data / "out");
    v.Variant = kMainVariantName;
    SchedulerFixture f(&v);
    f.Find<QRadioButton>("cond_timer")->setChecked(true);
    // A zero interval is due at once: no time has passed on the clock, and the first tick starts
    // the task.
    f.Find<QDateTimeEdit>("timer_set")->setTime(QTime(0, 0, 0));
    f.Find<QPushButton>("btnSchedulStart")->click();
    f.window->Timer1Timer();
    f.WaitForRuns();
    // No tick has followed the run's end, so the finished task is still there to be looked at.
    EXPECT_EQ(f.window->Tasks().Items()[0].state, TaskState::Finished);
    EXPECT_TRUE(f.balloons.empty());
    const std::string log = platform::FromCp1251(testsupport::ReadFile(f.dir / "SQLFiles.log"));
    EXPECT_NE(log.find("9:00:00  Входной файл данных не существует!"), std::string::npos) << log;
}

// Calls the tick from within a message box, as a timer can fire in the box's own event loop. The
// inner tick must return without touching the list that the outer one is walking.
TEST(SchedulerPage, AMessageBoxInsideATickStartsNoNestedTick) {
    SchedulerFixture f;
    f.Find<QRadioButton>("cond_timer")->setChecked(true);
    f.Find<QDateTimeEdit>("timer_set")->setTime(QTime(0, 0, 0));
    f.Find<QPushButton>("btnSchedulStart")->click();
    ASSERT_EQ(f.window->Tasks().Count(), 1);
    // The settings file becomes unreadable: the start is refused, and storing
    // the single run's stop shows a message, whose box lets the timer fire.
    fs::remove(f.settingsFile());
    // A folder under the file's name makes both reading and writing fail, whatever rights the user
    // running the test has.
    fs::create_directories(f.settingsFile());
    std::vector<int> listedInside;
    f.onMessage = [&] {
        f.window->Timer1Timer();
        listedInside.push_back(f.window->Tasks().Count());
    };
    f.window->Timer1Timer();
    // Without this the loop below would pass with nothing to check if no message had been shown.
    ASSERT_FALSE(listedInside.empty());
    for (int count : listedInside) EXPECT_EQ(count, 1) << "a nested tick walked the list";
    // Finished without waiting for a worker, as the start was refused within the tick itself.
    EXPECT_EQ(f.window->Tasks().Items()[0].state, TaskState::Finished);
    const std::string log = platform::FromCp1251(testsupport::ReadFile(f.dir / "SQLFiles.log"));
    EXPECT_NE(log.find("9:00:00  Не удалось прочитать файл настроек"), std::string::npos) << log;
    // Cleared first, so that a message in the next tick would not tick again. That tick then drops
    // the finished task.
    f.onMessage = nullptr;
    f.window->Timer1Timer();
    EXPECT_EQ(f.window->Tasks().Count(), 0);
}

using testing::HeldPictures;

TEST(SchedulerPage, ClosingStopsRunningWorkersAtTheirNextRowAndWaitsForThem) {
    testsupport::TempDir data;
    const fs::path input = data / "price.csv";
    const fs::path out = data / "out";
    fs::create_directories(out);
    testsupport::WriteFile(input, platform::ToCp1251(testing::CsvPriceListUtf8()));
    KestrelSettings v = testing::CsvVariant(input, out);
    v.Variant = kMainVariantName;
    SchedulerFixture f(&v);
    HeldPictures pictures;
    f.window->SetScheduledSteps([&pictures](RunHooks& hooks) { hooks.pictures = &pictures; });
    f.Find<QRadioButton>("cond_timer")->setChecked(true);
    f.Find<QDateTimeEdit>("timer_set")->setTime(QTime(0, 0, 0));
    // Makes the schedule a repeated one, so its start does not set SchedulStart to "0" as that of
    // a single run does; the last check relies on this.
    f.Find<QCheckBox>("MultiExec")->setChecked(true);
    f.Find<QPushButton>("btnSchedulStart")->click();
    f.window->Timer1Timer();
    // Makes sure the worker is inside its run before the close; otherwise the close could come
    // before there is anything to stop.
    pictures.WaitEntered();

    // The worker goes on only once the close has asked it to stop.
    f.window->close();
    // Checked with no wait in between: close() itself returns after the worker has ended.
    EXPECT_EQ(f.window->ScheduledRunList().Working(), 0);
    const std::string log = platform::FromCp1251(testsupport::ReadFile(f.dir / "SQLFiles.log"));
    // Compared whole, so an extra line, such as one about copied files, would fail too. The
    // closing line has its own carriage return in front.
    EXPECT_EQ(log, "01.01.2024 9:00:00  =================================================\r\n"
                   "01.01.2024 9:00:00  Начало формирования sql-файлов [Основной]\r\n"
                   "01.01.2024 9:00:00  Выполнение остановлено, новые файлы не сохранены!\r\n"
                   "\r01.01.2024 9:00:00  Окончание формирования sql-файлов [Основной]\r\n"
                   "01.01.2024 9:00:00  =================================================\r\n");
    EXPECT_FALSE(fs::exists(out / "upload_0.sql"));
    // The schedule stays started for the next start of the program.
    EXPECT_EQ(f.Stored("Schedule_Osnovnoy", "SchedulStart"), "1");
}


// Two variants that write one output folder, the window's run and a scheduled
// one: never at once. The window's run is refused while the scheduled one
// works, with a message that names it; a scheduled one waits, with one line in
// the log, while the window's works. Neither touches a file of the other.
TEST(SchedulerPage, TwoVariantsOfOneOutputFolderNeverRunAtOnce) {
    testsupport::TempDir data;
    const fs::path out = data / "out";
    fs::create_directories(out);
    // The two price lists share no article: A-1 in upload_0.sql marks the main variant's output,
    // O-1 that of "Опт".
    testsupport::WriteFile(data / "main.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    testsupport::WriteFile(data / "opt.csv",
                           platform::ToCp1251("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
                                              "O-1;Стол обеденный раздвижной;Дуб;10 500;2;7\r\n"));
    KestrelSettings main = testing::CsvVariant(data / "main.csv", out);
    main.Variant = kMainVariantName;
    main.NumTov = "100";
    SchedulerFixture f(&main);
    KestrelSettings opt = testing::CsvVariant(data / "opt.csv", out);
    opt.Variant = "Опт";
    const VariantSections sections = SectionsOfVariant(opt.Variant);
    ASSERT_TRUE(WriteIniSection(f.settingsFile(), sections.Common, opt.Variant, opt));
    ASSERT_TRUE(WriteIniSection(f.settingsFile(), sections.Resample, opt.Variant, opt));
    // The scheduled run is started directly with these values, so no schedule section, due time or
    // tick is needed.
    ScheduledStartInput optRun;
    optRun.settingsFile = f.settingsFile();
    optRun.suffix = "Opt";
    optRun.taskName = "Опт";
    optRun.variantPosition = 1;
    optRun.tempFolder = data / "temp";
    auto upload = [&] { return testsupport::ReadFile(out / "upload_0.sql"); };

    // The scheduled run works: the window's is refused and writes nothing.
    HeldPictures held;
    // The steps are shared with the run, but held is merely pointed to, so it has to live until
    // that run has ended; WaitForRuns below sees to it.
    optRun.makeSteps = [&held] {
        auto steps = std::make_shared<RunSteps>();
        steps->hooks.pictures = &held;
        return steps;
    };
    ASSERT_EQ(f.window->ScheduledRunList().Start(1, optRun, {}), ScheduledStart::Started);
    held.WaitEntered();
    f.Find<QPushButton>("BtnExec")->click();
    ASSERT_TRUE(testing::WaitForRunEnd());
    ASSERT_EQ(f.messages.size(), 1u);
    // The message gives the folder in its canonical form, so the expected text is built the same
    // way in case the temporary folder is reached through a link.
    EXPECT_EQ(f.messages[0], QStringLiteral("Каталог \"%1\" сейчас использует вариант настроек \"Опт\".\n"
                                            "Дождитесь окончания его выполнения.")
                                 .arg(QString::fromStdString(fs::weakly_canonical(out).string())));
    EXPECT_FALSE(fs::exists(out / "upload_0.sql"));
    held.Release();
    f.WaitForRuns();
    EXPECT_NE(platform::FromCp1251(upload()).find("O-1"), std::string::npos);

    // The window's run works: the scheduled one waits for it, once logged.
    HeldPictures windowHeld;
    RunInteractive(f.window->RunParts(), [&windowHeld](RunHooks& hooks) { hooks.pictures = &windowHeld; });
    windowHeld.WaitEntered();
    // Back to the ordinary steps: this run need not be held.
    optRun.makeSteps = {};
    EXPECT_EQ(f.window->ScheduledRunList().Start(2, optRun, {}), ScheduledStart::Deferred);
    // The same task tried again, as the next tick would do. Both calls return at once instead of
    // waiting for the folder.
    EXPECT_EQ(f.window->ScheduledRunList().Start(2, optRun, {}), ScheduledStart::Deferred);
    // Still the output of "Опт", because the window's run is held. It is compared below to show
    // that the window's run did replace the file once released.
    const std::string before = upload();
    windowHeld.Release();
    ASSERT_TRUE(testing::WaitForRunEnd());
    const std::string windowSet = platform::FromCp1251(upload());
    EXPECT_NE(windowSet.find("A-1"), std::string::npos);
    EXPECT_EQ(windowSet.find("O-1"), std::string::npos);
    EXPECT_NE(before, upload());
    // The third try of the same task succeeds, since the folder was given up when the window's run
    // ended.
    ASSERT_EQ(f.window->ScheduledRunList().Start(2, optRun, {}), ScheduledStart::Started);
    f.WaitForRuns();
    const std::string log = platform::FromCp1251(testsupport::ReadFile(f.dir / "SQLFiles.log"));
    // Begins with the two spaces after the stamp and leaves the stamp out, so the search would
    // count a repeated line at whatever time it was logged.
    const std::string deferral = "  Формирование sql-файлов [Опт] отложено: каталог \"" +
                                 fs::weakly_canonical(out).string() + "\" занят вариантом настроек [Основной]!\r\n";
    const std::size_t first = log.find(deferral);
    EXPECT_NE(first, std::string::npos) << log;
    // Searches on from one character past the first hit. If there was none, npos + 1 wraps to 0
    // and the whole log is searched again, but the check above has then already failed.
    EXPECT_EQ(log.find(deferral, first + 1), std::string::npos) << "one line for the wait";
}

}  // namespace
}  // namespace kestrel
