// FTP delivery against the test store: the suite's FTP server and PHP server
// share the web root, and the loader script runs the files on MariaDB. Each
// test has its own store folder in the web root (its "UserFiles/" and a store
// engine whose config.ini names a database of the test's own).
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/ftp/loader_script.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/scheduler/scheduled_run.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_io.h"
#include "platform/text/cp1251.h"
#include "platform/net/http_client.h"
#include "tests/peers/peers.h"
#include "tests/peers/store_folder.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testing::StoreFolder;

const std::string kDone = "info|Orvalis|Импорт данных завершен!";

// uid -> "name|price|items|category|enabled"
std::map<std::string, std::string> Products(const std::string& database) {
    std::map<std::string, std::string> out;
    for (const peers::Row& r :
         peers::Query("SELECT uid, name, price, items, category, enabled FROM orvalis_products", database))
        out[*r[0]] = *r[1] + "|" + *r[2] + "|" + *r[3] + "|" + *r[4] + "|" + *r[5];
    return out;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FtpStoreTest : public ::testing::Test {
protected:
    FtpStoreTest() : db_(true), store_(db_.name()) {
        WriteFile(dir_ / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    }

    KestrelSettings Variant() const {
        const peers::Peers& p = peers::Get();
        KestrelSettings s = testing::CsvVariant(dir_ / "price.csv", dir_.path());
        s.ImportOrder = false;
        s.FtpAdress = p.ftpHost + ":" + std::to_string(p.ftpPort);
        s.FtpLogin = p.ftpUser;
        s.FtpPassword = p.ftpPassword;
        s.FtpFolder = store_.FtpFolder();
        s.Site = store_.Site();
        s.PassMode = true;
        return s;
    }

    // The picture step of a run: the first product gets two pictures in the
    // staging folder's picture folder, as the real step leaves them.
    class TwoPictures : public testing::NoPictures {
    public:
        void BeginRun(const PreparedRun& run) override { folder_ = run.settings.NamePictFolder; }
        std::vector<std::string> Process(const std::string& article, const fs::path& outputRoot, const fs::path&,
                                         int& copies) override {
            if (article != "A-1") return {};
            WriteFile(outputRoot / folder_ / "A-1.jpg", "big\r\n\xff");
            WriteFile(outputRoot / folder_ / "A-1s.jpg", "small");
            copies += 2;
            return {"A-1"};
        }

    private:
        std::string folder_;
    };

    // Prepares the run with this run's loader script and runs it with the
    // picture step above and the FTP delivery.
    RunOutcome Run(const KestrelSettings& s, RecordingReporter& reporter) {
        KeyedDelivery delivery;
        PreparationInput in;
        in.settings = s;
        // The products' pictures come from a picture folder.
        in.settings.PictureFolder = (dir_ / "pictures").string();
        fs::create_directories(in.settings.PictureFolder);
        in.tempFolder = dir_ / "temp";
        in.loaderScript = delivery.script;
        PreparationResult r = PrepareRun(in);
        EXPECT_TRUE(r.Ok()) << r.report;
        staging_ = r.run.stagingFolder;
        TwoPictures pictures;
        testing::Steps hooks;
        hooks.ftp = &delivery.ftp;
        hooks.pictures = &pictures;
        return DoProcess(r.run, reporter, hooks);
    }

    peers::ScratchDatabase db_;
    StoreFolder store_;
    testsupport::TempDir dir_;
    fs::path staging_;
};

TEST_F(FtpStoreTest, StagingFolderBecomesRowsAndPictures) {
    RecordingReporter reporter;
    KestrelSettings s = Variant();
    s.SortYMLFiles = true;
    s.NamePictFolder = "Images";
    ASSERT_EQ(Run(s, reporter).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events, std::vector<std::string>{kDone});
    EXPECT_EQ(Products(db_.name()), (std::map<std::string, std::string>{
                                        {"A-1", "Чайник &quot;Ветер&quot;|1250.5|3|7|1"},
                                        {"B-2", "Кружка &amp; блюдце|99|0|5|0"},
                                        {"C-3", "Ложка|12.5|10|5|1"},
                                        {"D-4", "Вилка &apos;Люкс&apos;|0|2|7|1"},
                                        {"E-5", "Нож\\острый|300|1|12|1"},
                                    }));
    EXPECT_TRUE(Names(store_.Files()).empty());
    const fs::path pictures = store_.Root() / "UserFiles" / "Image" / "Images";
    EXPECT_EQ(Names(pictures), (std::vector<std::string>{"A-1.jpg", "A-1s.jpg"}));
    EXPECT_EQ(ReadFile(pictures / "A-1.jpg"), "big\r\n\xff");
}

TEST_F(FtpStoreTest, LoaderErrorsAreShownAndTheServerIsCleanedUp) {
    peers::Execute("DROP TABLE orvalis_products", db_.name());
    RecordingReporter reporter;
    KestrelSettings s = Variant();
    s.PassMode = false;  // active mode this time
    ASSERT_EQ(Run(s, reporter).end, RunEnd::Completed);
    ASSERT_EQ(reporter.events.size(), 1u);  // and no "Импорт данных завершен!"
    // kestrel.php is name 1; the SQL files follow.
    std::string lines;
    int n = 2;
    for (const std::string& name : Names(staging_)) {
        if (!name.ends_with(".sql")) continue;
        if (!lines.empty()) lines += "\r\n";
        lines += "Ошибка загрузки файла №" + std::to_string(n++) + ": Error";
    }
    EXPECT_GE(n, 4);
    EXPECT_EQ(reporter.events[0], "error|Error|" + lines);
    EXPECT_TRUE(Names(store_.Files()).empty());
}

TEST_F(FtpStoreTest, NoFilesFolderOnTheServerLoadsNothing) {
    fs::remove_all(store_.Files());
    RecordingReporter reporter;
    ASSERT_EQ(Run(Variant(), reporter).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"info|Kestrel Orvalis|Не найден каталог " + store_.FtpFolder() +
                                            "/Files/ на сервере!",
                                        "error|Error|Неудачная попытка копирования файлов на ftp!"}));
    EXPECT_EQ(peers::Query("SELECT COUNT(*) FROM orvalis_products", db_.name()), (peers::Rows{{"0"}}));
}

// The loader called by hand: what it refuses, what it runs.
class LoaderScriptStoreTest : public ::testing::Test {
protected:
    LoaderScriptStoreTest() : db_(true) {}
    void Place(const StoreFolder& store, const std::string& script) {
        WriteFile(store.Files() / "kestrel.php", script);
        // A file the loader must never reach: one folder up.
        WriteFile(store.Root() / "UserFiles" / "x.sql", "INSERT INTO marks VALUES ('outside');\r\n");
        WriteFile(store.Files() / "ok.sql",
                  "INSERT INTO marks VALUES ('a\\'b');\r\nINSERT INTO marks VALUES (\"two\");\r\n");
        WriteFile(store.Files() / "kestrel.sql", "INSERT INTO marks VALUES ('kestrel');\r\n");
        peers::Execute("CREATE TABLE IF NOT EXISTS marks (v VARCHAR(200))", db_.name());
    }
    peers::Rows Marks() { return peers::Query("SELECT v FROM marks ORDER BY v", db_.name()); }

    peers::ScratchDatabase db_;
};

TEST_F(LoaderScriptStoreTest, RefusesEveryCallButAPlainNameWithTheRunsKey) {
    // An engine that says when it is loaded: a refusal answers before that.
    StoreFolder store(db_.name(), "echo 'engine loaded ';");
    const std::string key = NewLoaderKey();
    Place(store, LoaderScript(key));
    const std::string k = "&key=" + key;
    const char* refused[] = {"files=../x.sql", "files=..%2Fx.sql", "files=%2E%2E%2Fx.sql", "files=%252e%252e%252fx.sql",
                             "files=ok.sql%00.sql", "files=ok", "files=ok.SQL.php", "files=kestrel.php",
                             "files=", "files=ok%20.sql", "files=missing.sql", "files=.sql"};
    for (const char* q : refused) EXPECT_EQ(store.Call(q + k), "Error file") << q;
    const std::vector<std::string> badKeys = {"files=ok.sql", "files=ok.sql&key=", "files=ok.sql&key=" + NewLoaderKey(),
                                              "files=ok.sql&key=" + key.substr(0, 31), "files=ok.sql&key[]=" + key,
                                              "files[]=ok.sql&key=" + key};
    for (const std::string& q : badKeys)
        EXPECT_EQ(store.Call(q), "Error file") << q;
    EXPECT_TRUE(Marks().empty());

    EXPECT_EQ(store.Call("files=ok.sql" + k), "engine loaded Done");
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"two"}}));
}

TEST_F(LoaderScriptStoreTest, AScriptWithoutItsKeyRefusesEverything) {
    StoreFolder store(db_.name());
    Place(store, std::string(LoaderScriptTemplate()));
    EXPECT_EQ(store.Call("files=ok.sql&key=@RUN_KEY@"), "Error file");
    EXPECT_EQ(store.Call("files=ok.sql&key="), "Error file");
    EXPECT_TRUE(Marks().empty());
}

TEST_F(LoaderScriptStoreTest, DoneOnlyWhenEveryStatementSucceeded) {
    // A server whose own mode would break the files' literals.
    StoreFolder store(db_.name());
    const std::string key = NewLoaderKey();
    Place(store, LoaderScript(key));
    const std::string k = "&key=" + key;
    WriteFile(store.Files() / "bad.sql",
              "INSERT INTO marks VALUES ('before');\r\nINSERT INTO nowhere VALUES (1);\r\n"
              "INSERT INTO marks VALUES ('after');\r\n");
    WriteFile(store.Files() / "select.sql", "SELECT 1;\r\nINSERT INTO marks VALUES ('selected');\r\n");
    WriteFile(store.Files() / "blank.sql", " \r\n;\r\n");
    EXPECT_EQ(store.Call("files=bad.sql" + k), "Error");
    EXPECT_EQ(store.Call("files=select.sql" + k), "Done");
    EXPECT_EQ(store.Call("files=blank.sql" + k), "Done");  // blanks only: nothing to run
    EXPECT_EQ(Marks(), (peers::Rows{{"after"}, {"before"}, {"selected"}}));
}

TEST_F(LoaderScriptStoreTest, ServerModesThatBreakTheLiteralsAreDropped) {
    // The engine's connection starts in a mode that reads "..." as a name and
    // "\" as a plain character, plus a strict mode that must stay.
    StoreFolder store(db_.name());
    std::string base = ReadFile(store.Root() / "orvalis/class/base.class.php");
    const std::string after = "$this->db->set_charset('cp1251');";
    base.insert(base.find(after) + after.size(),
                "\n$this->db->query(\"SET SESSION sql_mode = 'ANSI,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES'\");");
    WriteFile(store.Root() / "orvalis/class/base.class.php", base);
    const std::string key = NewLoaderKey();
    Place(store, LoaderScript(key));
    WriteFile(store.Files() / "mode.sql", "INSERT INTO marks VALUES (@@SESSION.sql_mode);\r\n");
    EXPECT_EQ(store.Call("files=ok.sql&key=" + key), "Done");
    EXPECT_EQ(store.Call("files=mode.sql&key=" + key), "Done");
    peers::Rows rows = Marks();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "a'b");
    EXPECT_EQ(rows[2][0], "two");
    const std::string mode = *rows[1][0];
    EXPECT_EQ(("," + mode + ",").find(",ANSI,"), std::string::npos) << mode;
    EXPECT_EQ(mode.find("ANSI_QUOTES"), std::string::npos) << mode;
    EXPECT_EQ(mode.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << mode;
    EXPECT_NE(mode.find("STRICT_ALL_TABLES"), std::string::npos) << mode;
    EXPECT_NE(mode.find("PIPES_AS_CONCAT"), std::string::npos) << mode;
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// A scheduled run makes its own delivery with a key of its own: the store's
// rows arrive and the server's "Files/" is left empty, as in a window's run.
TEST_F(FtpStoreTest, ScheduledRunDeliversWithItsOwnKey) {
    KestrelSettings s = Variant();
    s.SchedulStart = true;
    s.UseTime = false;
    s.UseTimer = true;
    s.TimerSet = platform::MakeTime(0, 30, 0);
    const fs::path settingsFile = dir_ / "OrvalisSQLFiles.ini";
    const VariantSections sections = SectionsOfVariant(s.Variant);
    ASSERT_TRUE(WriteIniSection(settingsFile, sections.Common, s.Variant, s));
    ASSERT_TRUE(WriteIniSection(settingsFile, sections.Resample, s.Variant, s));
    ASSERT_TRUE(WriteIniSection(settingsFile, sections.Schedule, s.Variant, s));

    auto log = std::make_shared<RunLog>(dir_ / "SQLFiles.log");
    int deliveries = 0;
    {
        RunClaims claims;
        ScheduledRuns runs(log, claims);
        ScheduledStartInput in;
        in.settingsFile = settingsFile;
        in.suffix = SectionSuffix(s.Variant);
        in.taskName = s.Variant;
        in.tempFolder = dir_ / "temp";
        in.makeSteps = [&deliveries] {
            ++deliveries;
            return std::make_shared<RunSteps>();
        };
        std::atomic<int> finished{0};
        ASSERT_EQ(runs.Start(1, in, [&finished](int) { ++finished; }), ScheduledStart::Started);
        runs.Wait();
        EXPECT_EQ(finished.load(), 1);
    }
    EXPECT_EQ(deliveries, 1);
    const std::string logText = platform::FromCp1251(ReadFile(log->File()));
    EXPECT_EQ(Products(db_.name()).size(), 5u) << logText;
    EXPECT_TRUE(Names(store_.Files()).empty());
    EXPECT_EQ(logText.find("Неудачная"), std::string::npos) << logText;
}


// Two variants that deliver to one store (the same FTP server and folder,
// each with a staging folder of its own): the second scheduled run waits
// until the first has delivered and the store has loaded its files; then it
// delivers its own. Both loads arrive whole.
TEST_F(FtpStoreTest, TwoVariantsOfOneStoreNeverDeliverAtOnce) {
    const fs::path settingsFile = dir_ / "OrvalisSQLFiles.ini";
    auto store = [&](KestrelSettings s) {
        s.SchedulStart = true;
        const VariantSections sections = SectionsOfVariant(s.Variant);
        ASSERT_TRUE(WriteIniSection(settingsFile, sections.Common, s.Variant, s));
        ASSERT_TRUE(WriteIniSection(settingsFile, sections.Resample, s.Variant, s));
    };
    KestrelSettings wholesale = Variant();
    wholesale.Variant = "Опт";
    store(wholesale);
    WriteFile(dir_ / "retail.csv", platform::ToCp1251("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
                                                      "R-1;Стол обеденный раздвижной;Дуб;10 500;2;7\r\n"
                                                      "R-2;Стул венский с мягким сиденьем;Бук;2 000;4;7\r\n"));
    KestrelSettings retail = Variant();
    retail.Variant = "Розница";
    retail.InputFile = (dir_ / "retail.csv").string();
    retail.FtpFolder = "/" + retail.FtpFolder + "/";  // the same folder, spelt otherwise
    store(retail);

    auto log = std::make_shared<RunLog>(dir_ / "SQLFiles.log");
    RunClaims claims;
    ScheduledRuns runs(log, claims);
    testing::HeldPictures held;
    auto input = [&](const std::string& suffix, const std::string& name, int position) {
        ScheduledStartInput in;
        in.settingsFile = settingsFile;
        in.suffix = suffix;
        in.taskName = name;
        in.variantPosition = position;
        in.tempFolder = dir_ / "temp";
        return in;
    };
    ScheduledStartInput first = input("Opt", "Опт", 0);
    first.makeSteps = [&held] {
        auto steps = std::make_shared<RunSteps>();
        steps->hooks.pictures = &held;
        return steps;
    };
    const ScheduledStartInput second = input("Roznitsa", "Розница", 1);
    ASSERT_EQ(runs.Start(1, first, {}), ScheduledStart::Started);
    held.WaitEntered();
    EXPECT_EQ(runs.Start(2, second, {}), ScheduledStart::Deferred);
    EXPECT_EQ(runs.Start(2, second, {}), ScheduledStart::Deferred);
    EXPECT_FALSE(fs::exists(dir_ / "temp" / "UserFiles1"));  // the second prepared nothing
    held.Release();
    runs.Wait();
    EXPECT_EQ(Products(db_.name()).size(), 5u);
    ASSERT_EQ(runs.Start(2, second, {}), ScheduledStart::Started);
    runs.Wait();

    const auto products = Products(db_.name());
    EXPECT_EQ(products.size(), 7u);
    EXPECT_TRUE(products.at("A-1").starts_with("Чайник")) << products.at("A-1");
    EXPECT_TRUE(products.at("R-2").starts_with("Стул венский")) << products.at("R-2");
    EXPECT_TRUE(Names(store_.Files()).empty());  // each delivery cleaned up after itself
    const std::string logText = platform::FromCp1251(ReadFile(log->File()));
    const std::string deferral = "  Формирование sql-файлов [Розница] отложено: ftp-сервер \"";
    const std::size_t at = logText.find(deferral);
    ASSERT_NE(at, std::string::npos) << logText;
    EXPECT_EQ(logText.find(deferral, at + 1), std::string::npos) << logText;
    EXPECT_NE(logText.find("занят вариантом настроек [Опт]!", at), std::string::npos) << logText;
    EXPECT_EQ(logText.find("Неудачная"), std::string::npos) << logText;
}

}  // namespace
}  // namespace kestrel
