/*
 * Drives ScheduledRuns end to end through a settings file, a CSV price list, an output folder and
 * a log, kept in a temporary folder. A test stores variants, sets the fixed clock, calls Start and
 * then Wait, and afterwards reads the log, the output folder, the ended task ids and the claims.
 * Where a run has to be caught at work, a held picture step stops its worker half-way, so that
 * stop requests and clashes come at a known point and not by timing. The last test adds a second
 * process, which shares the output folder but not the claims.
 */
#include "kestrel/core/scheduler/scheduled_run.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_io.h"
#include "kestrel/core/scheduler/task_list.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::MakeTime;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The stamp of a log line once a test has set the clock to 9:30:00. The clock stands still during
// a run, so whole lines can be compared exactly.
const std::string kT = "01.01.2024 9:30:00";
// Starts with the two spaces that part the time from the text, so kT + kSep is a complete line.
const std::string kSep = "  =================================================";

// Task ids whose runs ended, as the workers report them, and those of them
// that ran (passed their checks).
struct Finishes {
    // Guards both lists: the callback runs on the workers' threads, and two of them may end at
    // once.
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<int> ran;
    // The callback keeps a pointer to this object, so the workers it is given to must end before
    // the object goes.
    ScheduledRuns::Finished Callback() {
        return [this](int id, bool didRun) {
            std::lock_guard lock(mutex);
            ids.push_back(id);
            if (didRun) ran.push_back(id);
        };
    }
    // Returns a copy made under the lock, so the caller compares a list that no worker can change
    // meanwhile.
    std::vector<int> Ids() {
        std::lock_guard lock(mutex);
        return ids;
    }
    std::vector<int> Ran() {
        std::lock_guard lock(mutex);
        return ran;
    }
};

using testing::HeldPictures;

// Gives each test its own folder, log, claims and runner. The claims are a member and not
// RunClaims::Process(), so Holders() counts this test's runs alone.
class ScheduledRunTest : public ::testing::Test {
protected:
    ScheduledRunTest() {
        fs::create_directories(out_);
        // The price list is written in CP1251, so the UTF-8 fixture text is converted first.
        WriteFile(input_, platform::ToCp1251(testing::CsvPriceListUtf8()));
    }

    // Stores a variant scheduled by a 30-minute timer.
    void StoreVariant(KestrelSettings s) {
        s.SchedulStart = true;
        // With the time of day off and the timer on, the half hour alone decides when the task is
        // due.
        s.UseTime = false;
        s.UseTimer = true;
        s.TimerSet = MakeTime(0, 30, 0);
        // The section names derive from the variant's name, and tests pass the matching suffix to
        // Start: "Прайс CSV" is found as "PraysCSV", "Склад" as "Sklad".
        const VariantSections sections = SectionsOfVariant(s.Variant);
        ASSERT_TRUE(WriteIniSection(settings_, sections.Common, s.Variant, s));
        ASSERT_TRUE(WriteIniSection(settings_, sections.Resample, s.Variant, s));
        ASSERT_TRUE(WriteIniSection(settings_, sections.Schedule, s.Variant, s));
    }

    // Leaves makeSteps empty, so Start falls back to plain RunSteps, and variantPosition at 0. A
    // test that needs other values changes the returned copy.
    ScheduledStartInput Input(const std::string& suffix, const std::string& name = "") {
        ScheduledStartInput in;
        in.settingsFile = settings_;
        in.suffix = suffix;
        in.taskName = name;
        in.tempFolder = dir_ / "temp";
        return in;
    }

    // The program's steps with the picture step replaced.
    static std::function<std::shared_ptr<RunSteps>()> WithPictures(ProductPictures& pictures) {
        // Makes new steps on each call, as Start asks for them once per run. The picture step
        // itself is held by address, so it must outlive the run.
        return [&pictures] {
            auto steps = std::make_shared<RunSteps>();
            steps->hooks.pictures = &pictures;
            return steps;
        };
    }

    // Splits the log at CR LF pairs and leaves a lone CR in place: "a\r\n\rb\r\n" gives "a" and
    // "\rb". That is why some expected lines begin with "\r".
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string text = platform::FromCp1251(ReadFile(log_->File()));
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find("\r\n", pos);
            // A tail without its CR LF means a line was cut short. It fails the test and is left
            // out of the result.
            if (end == std::string::npos) {
                ADD_FAILURE() << "last line without CR LF";
                break;
            }
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }

    // Comes first because the paths below are built from it.
    TempDir dir_;
    fs::path input_ = dir_ / "price.csv";
    fs::path out_ = dir_ / "out";
    fs::path settings_ = dir_ / "OrvalisSQLFiles.ini";
    // Starts at 9:00, so a 30-minute timer read at this moment falls due at 9:30.
    platform::FixedClock clock_{platform::DateTime{2024, 1, 1, 9, 0, 0}};
    std::shared_ptr<RunLog> log_ = std::make_shared<RunLog>(dir_ / "SQLFiles.log");
    RunClaims claims_;
    // Declared after the log, claims and clock it uses, so it is destroyed before them. Its
    // destructor stops and joins the workers while those three still exist.
    ScheduledRuns runs_{log_, claims_, clock_};
    Finishes finishes_;
};

// Follows one task through its whole life: read from the settings, counted down, started by a walk
// of the list, reported by the worker and removed.
TEST_F(ScheduledRunTest, TimerTaskIsStartedLoggedAndFinished) {
    StoreVariant(testing::CsvVariant(input_, out_));
    TaskListModel list;
    list.Fill(ReadScheduledTasks(OpenSettingsFile(settings_), clock_));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(GetTaskCaption(list.Items()[0], clock_.Now()),
              "Выгрузка файлов через 0:30:00 из 0:30:00 (вариант настроек \"Прайс CSV\")");
    // Plays the owner's part. A refused start has no worker to report its end, so the task is
    // finished here; the list is told Started for it too, because only Deferred means that the
    // task must wait.
    auto start = [&](const ScheduledTask& t) {
        const ScheduledStart s = runs_.Start(t.id, Input(t.suffix, t.name), finishes_.Callback());
        if (s == ScheduledStart::Refused) list.TaskFinished(t.id);
        return s == ScheduledStart::Deferred ? TaskListModel::StartAnswer::Deferred : TaskListModel::StartAnswer::Started;
    };

    // One second before the half hour is up, the walk must start nothing; the next one, exactly on
    // time, must.
    clock_.Set({2024, 1, 1, 9, 29, 59});
    list.Walk(clock_, start);
    EXPECT_EQ(runs_.Working(), 0);
    clock_.Set({2024, 1, 1, 9, 30, 0});
    list.Walk(clock_, start);
    EXPECT_EQ(list.Items()[0].state, TaskState::Running);
    runs_.Wait();

    // Read after Wait, when the worker has made its report. The callback merely records the id, so
    // the test itself tells the list that the task has ended, and the next walk drops it.
    const int id = list.Items()[0].id;
    EXPECT_EQ(finishes_.Ids(), std::vector<int>{id});
    EXPECT_EQ(finishes_.Ran(), std::vector<int>{id});
    ASSERT_TRUE(list.TaskFinished(id));
    list.Walk(clock_, start);
    EXPECT_EQ(list.Count(), 0) << "a single run leaves the list after its end";

    // The full log of a good run, in order: the opening pair, one line per file, the copy count,
    // the note on the price list and the closing pair.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              kT + kSep,
                              kT + "  Начало формирования sql-файлов [Прайс CSV]",
                              kT + "  Записан файл upload_0.sql!",
                              kT + "  Записан файл upload_1.sql!",
                              kT + "  Записан файл upload_2.sql!",
                              "\r" + kT + "  В локальную папку скопировано 3 файлов!",
                              kT + "  " + testing::kCsvPriceListNote,
                              "\r" + kT + "  Окончание формирования sql-файлов [Прайс CSV]",
                              kT + kSep,
                          }));
    for (const char* f : {"upload_0.sql", "upload_1.sql", "upload_2.sql"}) EXPECT_TRUE(fs::exists(out_ / f)) << f;
    // The hold travelled with the worker into the run, so no holder may be left once the worker is
    // joined.
    EXPECT_EQ(claims_.Holders(), 0) << "the variant is free again";
}

TEST_F(ScheduledRunTest, TwoWorkersWriteOneLogWithoutTornLines) {
    std::string rows = "Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n";
    // 600 rows at 5 goods a file (NumTov below) make 120 files per variant, enough writing for the
    // two workers to overlap in the log.
    for (int i = 0; i < 600; ++i) rows += "A-" + std::to_string(i) + ";Товар " + std::to_string(i) + ";Описание;100;1;7\r\n";
    WriteFile(input_, platform::ToCp1251(rows));
    for (const char* name : {"Первый", "Второй"}) {
        KestrelSettings s = testing::CsvVariant(input_, dir_ / name);
        // A folder for each variant. With a shared one the second start would be deferred and the
        // two would not work together.
        s.Variant = name;
        s.NumTov = "5";
        fs::create_directories(dir_ / name);
        StoreVariant(s);
    }
    clock_.Set({2024, 1, 1, 9, 30, 0});
    ASSERT_EQ(runs_.Start(1, Input("Pervyy"), finishes_.Callback()), ScheduledStart::Started);
    ASSERT_EQ(runs_.Start(2, Input("Vtoroy"), finishes_.Callback()), ScheduledStart::Started);
    runs_.Wait();
    EXPECT_EQ(finishes_.Ids().size(), 2u);

    // Describes a whole line of either run. regex_match must cover the full text, so two lines run
    // together, or half of one, do not fit.
    const std::regex shape("\r?" + kT + "  (=+|Начало формирования sql-файлов \\[(Первый|Второй)\\]|"
                           "Записан файл upload_\\d+\\.sql!|В локальную папку скопировано 120 файлов!|"
                           "Окончание формирования sql-файлов \\[(Первый|Второй)\\])");
    int written = 0;
    const std::vector<std::string> lines = LogLines();
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, shape)) << "torn line: " << line;
        if (line.find("Записан файл") != std::string::npos) ++written;
    }
    // Two runs of 120 files give 240 file lines. Each run adds five more: two separators, the
    // start, the copy count and the end, hence 2 * 125 = 250 lines.
    EXPECT_EQ(written, 240);
    EXPECT_EQ(lines.size(), 2u * (120 + 5));
}

// A variant that cannot be scheduled is refused at its start; one whose
// settings fail the checks is checked by its worker, through the one run
// start, which logs the reason; either way the task ends and nothing is
// written.
TEST_F(ScheduledRunTest, SettingsThatFailLogTheirReasonAndEndTheTask) {
    KestrelSettings yml = testing::CsvVariant(input_, out_);
    yml.Variant = "Маркет";
    // The upper-case scheme shows that the address is taken for a YML source however it is spelt.
    // Start refuses it before making a handle or a worker.
    yml.InputFile = "HTTP://shop.example/yml";
    StoreVariant(yml);
    // Its settings can be read, so Start succeeds; the missing file is found later, by the checks
    // on the worker.
    KestrelSettings missing = testing::CsvVariant(dir_ / "nowhere.csv", out_);
    missing.Variant = "Склад";
    StoreVariant(missing);
    struct Case {
        std::string suffix;
        ScheduledStart start;
        std::vector<std::string> lines;
    };
    // The five lines are the same whether Start or the worker's checks refuse. When several
    // problems are found, the first carries the time and the others follow as bare lines of the
    // same report.
    const Case cases[] = {
        {"Market", ScheduledStart::Refused,
         {kT + kSep, kT + "  Начало формирования sql-файлов [Маркет]",
          kT + "  Обработка данных Яндекс.Маркет возможна только в интерактивном режиме!",
          kT + "  Окончание формирования sql-файлов [Маркет]", kT + kSep}},
        {"Sklad", ScheduledStart::Started,
         {kT + kSep, kT + "  Начало формирования sql-файлов [Склад]", kT + "  Входной файл данных не существует!",
          kT + "  Окончание формирования sql-файлов [Склад]", kT + kSep}},
        // A deleted variant's sections read as defaults.
        {"Udalennyy", ScheduledStart::Started,
         {kT + kSep, kT + "  Начало формирования sql-файлов [Основной]", kT + "  Не указан входной файл данных!",
          "Не указан адрес ftp!", "Не указан логин ftp!", "Не указан пароль ftp!",
          kT + "  Окончание формирования sql-файлов [Основной]", kT + kSep}},
    };
    clock_.Set({2024, 1, 1, 9, 30, 0});
    for (const Case& c : cases) {
        // Each case begins with no log, so LogLines() returns its own lines and not those of the
        // case before.
        fs::remove(log_->File());
        EXPECT_EQ(runs_.Start(7, Input(c.suffix), finishes_.Callback()), c.start) << c.suffix;
        runs_.Wait();
        EXPECT_EQ(LogLines(), c.lines) << c.suffix;
        EXPECT_EQ(claims_.Holders(), 0);
    }
    EXPECT_EQ(runs_.Working(), 0);
    // Three starts but two reports: the YML variant was refused inside Start, which never calls
    // the callback in that case.
    EXPECT_EQ(finishes_.Ids(), (std::vector<int>{7, 7})) << "a refused start ends its task at once";
    EXPECT_TRUE(finishes_.Ran().empty()) << "a run its checks refused did not run";
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(ScheduledRunTest, ABusyVariantWaitsWithOneLogLine) {
    StoreVariant(testing::CsvVariant(input_, out_));
    clock_.Set({2024, 1, 1, 9, 30, 0});
    RunClaims::Claim interactive;  // an interactive run of it works
    RunClaimKeys keys;
    // Stands in for the interactive run by taking the same variant's claim directly. The suffix is
    // in lower case here, while Start is given "PraysCSV"; the two must still clash.
    keys.variant = "Прайс CSV";
    keys.suffix = "prayscsv";
    // TryClaim returns the conflict, if there is one, so false means that the claim was taken.
    ASSERT_FALSE(claims_.TryClaim(keys, false, interactive));
    EXPECT_EQ(runs_.Start(1, Input("PraysCSV", "Прайс CSV"), finishes_.Callback()), ScheduledStart::Deferred);
    // The second tick meets the same claim but adds no line, because Start has already noted this
    // suffix as logged.
    EXPECT_EQ(runs_.Start(1, Input("PraysCSV", "Прайс CSV"), finishes_.Callback()), ScheduledStart::Deferred);
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              kT + "  Формирование sql-файлов [Прайс CSV] отложено: этот вариант настроек уже "
                                   "выполняется!"});
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
    interactive.Release();
    // This start also forgets the noted suffix, so a later wait of the same variant would be
    // logged again.
    EXPECT_EQ(runs_.Start(1, Input("PraysCSV", "Прайс CSV"), finishes_.Callback()), ScheduledStart::Started);
    runs_.Wait();
    EXPECT_TRUE(fs::exists(out_ / "upload_0.sql"));
}

TEST_F(ScheduledRunTest, StopRequestEndsTheRunAtItsNextRowWithItsEndLines) {
    StoreVariant(testing::CsvVariant(input_, out_));
    clock_.Set({2024, 1, 1, 9, 30, 0});
    HeldPictures pictures;
    ScheduledStartInput in = Input("PraysCSV");
    in.makeSteps = WithPictures(pictures);
    ASSERT_EQ(runs_.Start(3, in, finishes_.Callback()), ScheduledStart::Started);
    // The worker now stands inside the picture step. The stop has to be requested before Release,
    // or the run could finish its rows and save its files first.
    pictures.WaitEntered();
    runs_.RequestStop();
    pictures.Release();
    runs_.Wait();
    EXPECT_EQ(finishes_.Ids(), std::vector<int>{3});
    // No file is reported as written, yet the closing lines are there: a stopped run still ends
    // its part of the log.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              kT + kSep,
                              kT + "  Начало формирования sql-файлов [Прайс CSV]",
                              kT + "  Выполнение остановлено, новые файлы не сохранены!",
                              "\r" + kT + "  Окончание формирования sql-файлов [Прайс CSV]",
                              kT + kSep,
                          }));
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
}

TEST_F(ScheduledRunTest, AFailureEscapingTheRunIsLoggedAndStillEndsTheTask) {
    StoreVariant(testing::CsvVariant(input_, out_));
    clock_.Set({2024, 1, 1, 9, 30, 0});
    HeldPictures pictures;
    // Makes the step throw something the worker can name no better than "Неизвестная ошибка", the
    // text its catch-all handler reports.
    pictures.throwOdd = true;
    ScheduledStartInput in = Input("PraysCSV");
    in.makeSteps = WithPictures(pictures);
    ASSERT_EQ(runs_.Start(4, in, finishes_.Callback()), ScheduledStart::Started);
    runs_.Wait();
    EXPECT_EQ(finishes_.Ids(), std::vector<int>{4});
    const std::vector<std::string> lines = LogLines();
    // Keeps size() - 3 below from wrapping round on a short log. The tail alone is compared, as
    // the failure and the closing lines are what matters here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], kT + "  Неизвестная ошибка");
    EXPECT_EQ(lines[lines.size() - 2], "\r" + kT + "  Окончание формирования sql-файлов [Прайс CSV]");
    EXPECT_EQ(lines.back(), kT + kSep);
    EXPECT_EQ(claims_.Holders(), 0);
}


// Two variants that write one output folder, both by schedule: the second
// waits for the first (one line in the log naming it) and starts on a tick
// after it; the first's files are never touched meanwhile.
TEST_F(ScheduledRunTest, TwoVariantsOfOneOutputFolderRunOneAfterTheOther) {
    StoreVariant(testing::CsvVariant(input_, out_));
    const fs::path other = dir_ / "опт.csv";
    WriteFile(other, platform::ToCp1251("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
                                        "O-1;Стол обеденный раздвижной;Дуб;10 500;2;7\r\n"));
    // Resolves to the same place as out_, so the clash is found only if folders are compared by
    // where they lead and not by their text.
    KestrelSettings opt = testing::CsvVariant(other, dir_ / "out" / ".." / "out");  // the same folder, spelt otherwise
    opt.Variant = "Опт";
    StoreVariant(opt);
    clock_.Set({2024, 1, 1, 9, 30, 0});

    HeldPictures pictures;
    ScheduledStartInput first = Input("PraysCSV", "Прайс CSV");
    first.makeSteps = WithPictures(pictures);
    ASSERT_EQ(runs_.Start(1, first, finishes_.Callback()), ScheduledStart::Started);
    pictures.WaitEntered();
    ScheduledStartInput second = Input("Opt", "Опт");
    second.variantPosition = 1;
    EXPECT_EQ(runs_.Start(2, second, finishes_.Callback()), ScheduledStart::Deferred);
    // A repeated tick while the first run is held: deferred again, and the count at the end proves
    // that it logged nothing more.
    EXPECT_EQ(runs_.Start(2, second, finishes_.Callback()), ScheduledStart::Deferred);
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-new1"));  // the second made no staging folder of its own
    pictures.Release();
    runs_.Wait();
    // Read before the second run starts, since that run replaces upload_0.sql: the article A-1
    // belongs to the first price list, O-1 to the second.
    const std::string firstSet = ReadFile(out_ / "upload_0.sql");
    EXPECT_NE(platform::FromCp1251(firstSet).find("A-1"), std::string::npos);

    ASSERT_EQ(runs_.Start(2, second, finishes_.Callback()), ScheduledStart::Started);
    runs_.Wait();
    EXPECT_NE(platform::FromCp1251(ReadFile(out_ / "upload_0.sql")).find("O-1"), std::string::npos);
    EXPECT_EQ(finishes_.Ids(), (std::vector<int>{1, 2}));
    const std::vector<std::string> lines = LogLines();
    // Names the folder in its resolved form, without the "..", and the variant that holds it,
    // known here because both runs share one RunClaims.
    const std::string deferral = kT + "  Формирование sql-файлов [Опт] отложено: каталог \"" +
                                 fs::weakly_canonical(out_).string() + "\" занят вариантом настроек [Прайс CSV]!";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), deferral), 1) << "one line for the wait";
    EXPECT_EQ(claims_.Holders(), 0);
}

// In another process (a second user, a second computer): the scheduled start
// of the variant args[1] of the settings file args[0], its lines going to the
// log file args[2]. 3 when it was deferred, 0 when it started (and ended).
int ScheduleInAnotherProcess(const std::vector<std::string>& args) {
    const platform::FixedClock clock(platform::DateTime{2024, 1, 1, 9, 30, 0});
    // Fresh claims that know nothing of the parent's, so the lock of the output folder is all that
    // can make this run wait.
    RunClaims claims;
    ScheduledRuns runs(std::make_shared<RunLog>(args.at(2)), claims, clock);
    ScheduledStartInput in;
    in.settingsFile = args.at(0);
    in.suffix = args.at(1);
    in.tempFolder = fs::path(args.at(2)).parent_path() / "temp";
    const ScheduledStart started = runs.Start(1, in, nullptr);
    // Without this the destructor would ask the run to stop before waiting for it. After a
    // deferral there is no worker and it returns at once.
    runs.Wait();
    return started == ScheduledStart::Deferred ? 3 : started == ScheduledStart::Started ? 0 : 1;
}
// Initialising this constant registers the function under the name that the test below passes to
// ChildProcess::Action.
const bool kScheduleRegistered =
    testsupport::RegisterUnprivilegedAction("ScheduleInAnotherProcess", ScheduleInAnotherProcess);

// Two processes on one output folder, both by schedule: the second process's
// run waits while the first works there, with one line in its log that names
// the folder, and starts once the first has ended.
TEST_F(ScheduledRunTest, AFolderAnotherProcessWritesMakesTheRunWait) {
    ASSERT_TRUE(kScheduleRegistered);
    StoreVariant(testing::CsvVariant(input_, out_));
    KestrelSettings other = testing::CsvVariant(input_, out_);
    other.Variant = "Опт";
    StoreVariant(other);
    clock_.Set({2024, 1, 1, 9, 30, 0});
    HeldPictures pictures;
    ScheduledStartInput first = Input("PraysCSV", "Прайс CSV");
    first.makeSteps = WithPictures(pictures);
    ASSERT_EQ(runs_.Start(1, first, finishes_.Callback()), ScheduledStart::Started);
    pictures.WaitEntered();

    // A folder of its own for the second process: Start takes the log's folder as the data folder,
    // and the temporary folder is put there too.
    const fs::path otherLog = dir_ / "other" / "SQLFiles.log";
    fs::create_directories(otherLog.parent_path());
    // Runs the child to its end and gives its exit code, so the same start can be tried while the
    // folder is held and again when it is free.
    auto second = [&] {
        return testsupport::ChildProcess::Action("ScheduleInAnotherProcess",
                                                 {settings_.string(), "Opt", otherLog.string()})
            .Wait();
    };
    EXPECT_EQ(second(), 3);
    // Speaks of another running copy of the program and names no variant, since the other
    // process's claims are not visible to it.
    EXPECT_EQ(platform::FromCp1251(ReadFile(otherLog)),
              kT + "  Формирование sql-файлов [Опт] отложено: каталог \"" + fs::canonical(out_).string() +
                  "\" занят другой запущенной копией программы!\r\n");
    EXPECT_TRUE(fs::is_directory(out_ / ".kestrel-new")) << "the first run's staging folder stays";
    pictures.Release();
    runs_.Wait();
    EXPECT_EQ(finishes_.Ids(), std::vector<int>{1});

    EXPECT_EQ(second(), 0);
    // The log still holds the deferral from the first attempt, so the new lines are searched for
    // and the whole text is not compared.
    const std::string log = platform::FromCp1251(ReadFile(otherLog));
    EXPECT_NE(log.find("Начало формирования sql-файлов [Опт]"), std::string::npos) << log;
    EXPECT_NE(log.find("В локальную папку скопировано 3 файлов!"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrel
