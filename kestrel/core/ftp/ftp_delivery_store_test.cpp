// FTP delivery against the test store: the suite's FTP server and PHP server
// share the web root, and the loader script runs the files on MariaDB. Each
// test has its own store folder in the web root (its "UserFiles/" and a store
// engine whose config.ini names a database of the test's own).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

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
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testing::StoreFolder;

const std::string kDone = "info|Orvalis|Импорт данных завершен!";
// The end of a run of the reference list, which says what became of its
// price of words.
const std::string kCsvDone = kDone + "\r\n" + testing::kCsvPriceListNote;

// uid -> "name|price|items|category|enabled"
std::map<std::string, std::string> Products(const std::string& database) {
    std::map<std::string, std::string> out;
    for (const peers::Row& r :
         peers::Query("SELECT uid, name, price, items, category, enabled FROM orvalis_products", database))
        out[*r[0]] = *r[1] + "|" + *r[2] + "|" + *r[3] + "|" + *r[4] + "|" + *r[5];
    return out;
}

// Rows of the products table (a product loaded twice is two rows).
std::string ProductRows(const std::string& database) {
    return *peers::Query("SELECT COUNT(*) FROM orvalis_products", database).at(0).at(0);
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The reference variant reading `price`, delivered to a store folder of the
// suite's servers.
KestrelSettings StoreVariant(const fs::path& price, const fs::path& out, const std::string& ftpFolder,
                             const std::string& site) {
    const peers::Peers& p = peers::Get();
    KestrelSettings s = testing::CsvVariant(price, out);
    s.ImportOrder = false;
    s.FtpAdress = p.ftpHost + ":" + std::to_string(p.ftpPort);
    s.FtpLogin = p.ftpUser;
    s.FtpPassword = p.ftpPassword;
    s.FtpFolder = ftpFolder;
    s.Site = site;
    s.PassMode = true;
    return s;
}

class FtpStoreTest : public ::testing::Test {
protected:
    FtpStoreTest() : db_(true), store_(db_.name()) {
        WriteFile(dir_ / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    }

    KestrelSettings Variant() const {
        return StoreVariant(dir_ / "price.csv", dir_.path(), store_.FtpFolder(), store_.Site());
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
    EXPECT_EQ(reporter.events, std::vector<std::string>{kCsvDone});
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
    // The script under this run's name, a file the loader must never reach
    // (one folder up), and files to run.
    void Place(const StoreFolder& store, const std::string& script) {
        WriteFile(store.Files() / name_, script);
        WriteFile(store.Root() / "UserFiles" / "x.sql", "INSERT INTO marks VALUES ('outside');\r\n");
        WriteFile(store.Files() / "ok.sql",
                  "INSERT INTO marks VALUES ('a\\'b');\r\nINSERT INTO marks VALUES (\"two\");\r\n");
        WriteFile(store.Files() / "kestrel.sql", "INSERT INTO marks VALUES ('kestrel');\r\n");
        peers::Execute("CREATE TABLE IF NOT EXISTS marks (v VARCHAR(200))", db_.name());
    }
    // The form of a call for file with this run's key.
    std::string Form(const std::string& file) const { return "files=" + file + "&key=" + key_; }
    std::string Call(const StoreFolder& store, const std::string& form) const { return store.Call(name_, form); }
    peers::Rows Marks() { return peers::Query("SELECT v FROM marks ORDER BY v", db_.name()); }

    peers::ScratchDatabase db_;
    const std::string key_ = NewLoaderKey();
    const std::string name_ = NewLoaderName();
};

// PHP that leaves a mark beside the store when the engine is loaded.
const char* const kEngineMark = "file_put_contents(__DIR__ . '/../../engine-loaded', 'x');";

TEST_F(LoaderScriptStoreTest, RefusesEveryCallButAPlainNameWithTheRunsKey) {
    StoreFolder store(db_.name(), kEngineMark);
    Place(store, LoaderScript(key_));
    const std::string k = "&key=" + key_;
    const char* refused[] = {"files=../x.sql", "files=..%2Fx.sql", "files=%2E%2E%2Fx.sql", "files=%252e%252e%252fx.sql",
                             "files=ok.sql%00.sql", "files=ok", "files=ok.SQL.php", "files=kestrel.php",
                             "files=", "files=ok%20.sql", "files=missing.sql", "files=.sql"};
    for (const char* q : refused) EXPECT_EQ(Call(store, q + k), "Error file") << q;
    EXPECT_EQ(Call(store, "files=" + name_ + k), "Error file");  // never the script itself
    const std::vector<std::string> badKeys = {"files=ok.sql", "files=ok.sql&key=", "files=ok.sql&key=" + NewLoaderKey(),
                                              "files=ok.sql&key=" + key_.substr(0, 31), "files=ok.sql&key[]=" + key_,
                                              "files[]=ok.sql&key=" + key_};
    for (const std::string& q : badKeys) EXPECT_EQ(Call(store, q), "Error file") << q;
    // The key and the name in the address, as a web server's log keeps it:
    // refused, whether the body is empty or names the file.
    platform::NetOptions o;
    std::string body;
    ASSERT_TRUE(platform::HttpGet(store.Site() + "/UserFiles/Files/" + name_ + "?" + Form("ok.sql"), o, body).ok);
    EXPECT_EQ(body, "Error file");
    const std::string address = store.Site() + "/UserFiles/Files/" + name_ + "?key=" + key_;
    ASSERT_TRUE(platform::HttpPost(address, o, "files=ok.sql", "application/x-www-form-urlencoded", body).ok);
    EXPECT_EQ(body, "Error file");
    EXPECT_TRUE(Marks().empty());
    EXPECT_FALSE(fs::exists(store.Root() / "engine-loaded"));  // refused before the engine

    EXPECT_EQ(Call(store, Form("ok.sql")), "Done");
    EXPECT_TRUE(fs::exists(store.Root() / "engine-loaded"));
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"two"}}));
}

TEST_F(LoaderScriptStoreTest, AScriptWithoutItsKeyRefusesEverything) {
    StoreFolder store(db_.name());
    Place(store, std::string(LoaderScriptTemplate()));
    EXPECT_EQ(Call(store, "files=ok.sql&key=@RUN_KEY@"), "Error file");
    EXPECT_EQ(Call(store, "files=ok.sql&key=%40RUN_KEY%40"), "Error file");
    EXPECT_EQ(Call(store, "files=ok.sql&key="), "Error file");
    EXPECT_TRUE(Marks().empty());
}

// A file runs once: it is gone once read, and the same call again (a replay
// of the address with its key) loads nothing.
TEST_F(LoaderScriptStoreTest, AFileRunsOnceAndIsGoneAfterwards) {
    StoreFolder store(db_.name());
    Place(store, LoaderScript(key_));
    EXPECT_EQ(Call(store, Form("ok.sql")), "Done");
    EXPECT_FALSE(fs::exists(store.Files() / "ok.sql"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(store, Form("ok.sql")), "Error file");
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"two"}}));
    EXPECT_TRUE(fs::exists(store.Files() / name_));  // the run deletes its script itself
}

// A script a cut-off run left behind refuses every call after a day, and
// one whose time lies more than an hour ahead of the server's clock (it would
// never grow old) refuses every call until it does not.
TEST_F(LoaderScriptStoreTest, AScriptOutsideItsDayRefusesEverything) {
    StoreFolder store(db_.name());
    Place(store, LoaderScript(key_));
    const fs::path script = store.Files() / name_;
    const fs::file_time_type placed = fs::last_write_time(script);
    using std::chrono::hours;
    using std::chrono::minutes;
    for (const minutes off : {minutes(hours(-25)), minutes(hours(2)), minutes(hours(24 * 365)), minutes(65)}) {
        SCOPED_TRACE(off.count());
        fs::last_write_time(script, placed + off);
        EXPECT_EQ(Call(store, Form("ok.sql")), "Error file");
        EXPECT_TRUE(fs::exists(store.Files() / "ok.sql"));
    }
    EXPECT_TRUE(Marks().empty());
    fs::last_write_time(script, placed - hours(23));
    EXPECT_EQ(Call(store, Form("ok.sql")), "Done");
    fs::last_write_time(script, placed + minutes(50));  // the clock set back a little since the upload
    EXPECT_EQ(Call(store, Form("kestrel.sql")), "Done");
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"kestrel"}, {"two"}}));
}

// Whether the engine's database layer answers false or throws (as mysqli does
// by default since PHP 8.1), a failed statement makes the answer "Error" and
// the rest of the file still runs.
TEST_F(LoaderScriptStoreTest, DoneOnlyWhenEveryStatementSucceeded) {
    for (const StoreFolder::Errors errors : {StoreFolder::Errors::ReturnFalse, StoreFolder::Errors::Throw}) {
        SCOPED_TRACE(errors == StoreFolder::Errors::Throw ? "throwing engine" : "engine answering false");
        peers::Execute("DROP TABLE IF EXISTS marks", db_.name());
        StoreFolder store(db_.name(), {}, errors);
        Place(store, LoaderScript(key_));
        WriteFile(store.Files() / "bad.sql",
                  "INSERT INTO marks VALUES ('before');\r\nINSERT INTO nowhere VALUES (1);\r\n"
                  "INSERT INTO marks VALUES ('after');\r\nSELECT * FROM nowhere;\r\nINSERT INTO marks VALUES ('last');\r\n");
        WriteFile(store.Files() / "select.sql", "SELECT 1;\r\nINSERT INTO marks VALUES ('selected');\r\n");
        WriteFile(store.Files() / "blank.sql", " \r\n;\r\n");
        EXPECT_EQ(Call(store, Form("bad.sql")), "Error");
        EXPECT_EQ(Call(store, Form("select.sql")), "Done");
        EXPECT_EQ(Call(store, Form("blank.sql")), "Done");  // blanks only: nothing to run
        EXPECT_EQ(Marks(), (peers::Rows{{"after"}, {"before"}, {"last"}, {"selected"}}));
    }
}

// What the engine prints before the answer (a byte order mark in front of its
// code, a notice) or after it (at the script's end) leaves the word alone.
TEST_F(LoaderScriptStoreTest, WhatTheEnginePrintsLeavesTheAnswerAlone) {
    StoreFolder store(db_.name(),
                      "echo \"<br />\\n<b>Notice</b>:  Undefined variable \\$x in base.class.php\\n\";\n"
                      "register_shutdown_function(function () { echo \"\\nDeprecated: at the end\"; });\n"
                      "class Noisy { public function __destruct() { echo \"\\nbye\"; } }\n"
                      "$GLOBALS['noisy'] = new Noisy();");
    const fs::path base = store.Root() / "orvalis/class/base.class.php";
    WriteFile(base, "\xEF\xBB\xBF" + ReadFile(base));
    Place(store, LoaderScript(key_));
    EXPECT_EQ(Call(store, Form("ok.sql")), "Done");
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"two"}}));
    WriteFile(store.Files() / "bad.sql", "INSERT INTO nowhere VALUES (1);\r\n");
    EXPECT_EQ(Call(store, Form("bad.sql")), "Error");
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
    Place(store, LoaderScript(key_));
    WriteFile(store.Files() / "mode.sql", "INSERT INTO marks VALUES (@@SESSION.sql_mode);\r\n");
    EXPECT_EQ(Call(store, Form("ok.sql")), "Done");
    EXPECT_EQ(Call(store, Form("mode.sql")), "Done");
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

// Where PHP runs as another account than the FTP login (shared hosting), it
// cannot remove the file it ran: the answer stays what the statements made it.
TEST_F(LoaderScriptStoreTest, AFileThatCannotBeRemovedStillGetsItsAnswer) {
    StoreFolder store(db_.name());
    Place(store, LoaderScript(key_));
    // A copy of the store that the unprivileged account may read but not
    // change, served by a PHP server running as that account.
    testsupport::UnprivilegedDir home;
    const fs::path site = home / "site";
    fs::copy(store.Root(), site, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(site))
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(site, fs::perms(0755));
    fs::permissions(site / "UserFiles/Files", fs::perms(0555));
    const int port = testsupport::ClosedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    testsupport::ChildProcess php = testsupport::ChildProcess::Unprivileged(
        {"/usr/bin/php", "-S", "127.0.0.1:" + std::to_string(port), "-t", site.string()});
    platform::NetOptions o;
    o.connectTimeoutSeconds = 2;
    std::string body;
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {  // a hang guard, not a timing
        listening = platform::HttpGet(url + "/", o, body).ok;
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listening) << "the unprivileged PHP server did not start";
    ASSERT_TRUE(platform::HttpPost(url + "/UserFiles/Files/" + name_, o, Form("ok.sql"),
                                   "application/x-www-form-urlencoded", body)
                    .ok);
    EXPECT_EQ(body, "Done");
    EXPECT_TRUE(fs::exists(site / "UserFiles/Files/ok.sql"));  // the removal failed
    EXPECT_EQ(Marks(), (peers::Rows{{"a'b"}, {"two"}}));
    ASSERT_TRUE(platform::HttpPost(url + "/UserFiles/Files/" + name_, o, Form("kestrel.sql"),
                                   "application/x-www-form-urlencoded", body)
                    .ok);
    EXPECT_EQ(body, "Done");
    php.Kill();
    fs::permissions(site / "UserFiles/Files", fs::perms(0755));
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

    // What a delivery cut off two days ago left: the log names it once gone.
    WriteFile(store_.Files() / "0123456789abcdef.sql", "INSERT INTO nowhere VALUES (1);\r\n");
    fs::last_write_time(store_.Files() / "0123456789abcdef.sql",
                        fs::file_time_type::clock::now() - std::chrono::hours(48));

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
        ASSERT_EQ(runs.Start(1, in, [&finished](int, bool) { ++finished; }), ScheduledStart::Started);
        runs.Wait();
        EXPECT_EQ(finished.load(), 1);
    }
    EXPECT_EQ(deliveries, 1);
    const std::string logText = platform::FromCp1251(ReadFile(log->File()));
    EXPECT_EQ(Products(db_.name()).size(), 5u) << logText;
    EXPECT_TRUE(Names(store_.Files()).empty());
    EXPECT_EQ(logText.find("Неудачная"), std::string::npos) << logText;
    EXPECT_NE(logText.find("  Удалено файлов, оставшихся на сервере от прерванных загрузок: 1."), std::string::npos)
        << logText;
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// ---- Deliveries in processes of their own ------------------------------------------------
//
// A test starts this program again to run a delivery as another computer (or
// a program that dies) would: its arguments are the price list, the work
// folder, the store's FTP folder and its site.

// The FTP delivery of a child run, with a point where the child stops:
// killed (SIGKILL, as "kill -9") once the loader ran the first SQL file, or
// held after its uploads until the other child's uploads are there too.
class ChildDelivery : public FtpDelivery {
public:
    enum class Ending { KilledAfterTheFirstLoad, WaitForTheOther };
    ChildDelivery(SiteFtpDelivery& real, Ending ending, fs::path work, std::string self, std::string other)
        : real_(real), ending_(ending), work_(std::move(work)), self_(std::move(self)), other_(std::move(other)) {}

    bool UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& record,
                     RunReporter& reporter) override {
        const bool ok = real_.UploadFiles(run, kind, record, reporter);
        if (kind == Kind::Pictures && ending_ == Ending::WaitForTheOther) {
            WriteFile(work_ / ("uploaded-" + self_), "");
            // A hang guard, not a timing: the other child ends long before.
            for (int i = 0; i < 6000 && !fs::exists(work_ / ("uploaded-" + other_)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ok;
    }
    void RunSiteLoader(const PreparedRun& run, const std::vector<std::string>& record,
                       RunReporter& reporter) override {
        if (ending_ == Ending::WaitForTheOther) return real_.RunSiteLoader(run, record, reporter);
        // The loader and the first SQL file, then the end without a word.
        real_.RunSiteLoader(run, std::vector<std::string>(record.begin(), record.begin() + 2), reporter);
        std::string names;
        for (const std::string& n : record) names += n + "\n";
        WriteFile(work_ / "record.txt", names);
        ::raise(SIGKILL);
    }
    void DeleteUploadedFiles(const PreparedRun& run, const std::vector<std::string>& record,
                             RunReporter& reporter) override {
        real_.DeleteUploadedFiles(run, record, reporter);
    }
    bool Failed() const override { return real_.Failed(); }
    Count Copied() const override { return real_.Copied(); }
    std::vector<std::string> Notes() const override { return real_.Notes(); }

private:
    SiteFtpDelivery& real_;
    Ending ending_;
    fs::path work_;
    std::string self_;
    std::string other_;
};

// args: price list, work folder, FTP folder, site, ending ("killed", or
// "together" with this child's and the other's names). Writes the loader's
// name and key to work/loader.txt and what the run showed to
// work/events-<name>.txt; answers 0 when the run went through.
int DeliverAsAnotherComputer(const std::vector<std::string>& args) {
    if (args.size() < 5) return 2;
    const fs::path work = args[1];
    const bool killed = args[4] == "killed";
    const std::string self = killed ? "killed" : args.at(5);
    const std::string other = killed ? "" : args.at(6);
    PreparationInput in;
    in.settings = StoreVariant(args[0], work / "out", args[2], args[3]);
    in.tempFolder = work / ("temp-" + self);
    KeyedDelivery delivery;
    in.loaderScript = delivery.script;
    WriteFile(work / "loader.txt", delivery.name + "\n" + delivery.key + "\n");
    const PreparationResult prepared = PrepareRun(in);
    if (!prepared.Ok()) return 3;
    ChildDelivery ftp(delivery.ftp,
                      killed ? ChildDelivery::Ending::KilledAfterTheFirstLoad : ChildDelivery::Ending::WaitForTheOther,
                      work, self, other);
    testing::Steps hooks;
    hooks.ftp = &ftp;
    RecordingReporter reporter;
    const RunOutcome outcome = DoProcess(prepared.run, reporter, hooks);
    std::string events;
    for (const std::string& e : reporter.events) events += e + "\n";
    WriteFile(work / ("events-" + self + ".txt"), events);
    return outcome.end == RunEnd::Completed && reporter.events == std::vector<std::string>{kCsvDone} ? 0 : 1;
}

const bool kDeliveryActionRegistered =
    testsupport::RegisterUnprivilegedAction("DeliverAsAnotherComputer", DeliverAsAnotherComputer);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string Replay(const StoreFolder& store, const std::string& script, const std::string& file,
                   const std::string& key) {
    platform::NetOptions o;
    std::string body;
    const platform::NetResult r = platform::HttpPostForm(store.Site() + "/UserFiles/Files/" + script, o,
                                                         {{"files", file}, {"key", key, true}}, body);
    EXPECT_TRUE(r.ok) << r.error;
    return body;
}

// A delivery killed once its first file was loaded leaves nothing a stranger
// can use: its loader's address replayed with the key loads nothing, and the
// next delivery, a day later, takes away everything the first one left.
TEST_F(FtpStoreTest, AKilledDeliveryLeavesNothingAStrangerCanUse) {
    ASSERT_TRUE(kDeliveryActionRegistered);
    testsupport::ChildProcess child = testsupport::ChildProcess::Action(
        "DeliverAsAnotherComputer",
        {(dir_ / "price.csv").string(), dir_.path().string(), store_.FtpFolder(), store_.Site(), "killed"});
    ASSERT_EQ(child.Wait(), -SIGKILL);
    const std::vector<std::string> loader = Lines(ReadFile(dir_ / "loader.txt"));
    const std::vector<std::string> record = Lines(ReadFile(dir_ / "record.txt"));
    ASSERT_EQ(loader.size(), 2u);
    ASSERT_GE(record.size(), 4u);  // the loader and three SQL files
    ASSERT_EQ(record[0], loader[0]);
    const auto loaded = Products(db_.name());
    const std::string rows = ProductRows(db_.name());
    ASSERT_FALSE(loaded.empty());  // the first file did load
    // Left on the server: the loader and the files not yet loaded.
    std::vector<std::string> left(record.begin() + 2, record.end());
    left.push_back(loader[0]);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(store_.Files()), left);

    // The address with its key, over and over: the file it loaded is gone.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Replay(store_, loader[0], record[1], loader[1]), "Error file");
    platform::NetOptions o;
    std::string body;
    ASSERT_TRUE(platform::HttpGet(store_.Site() + "/UserFiles/Files/" + loader[0] + "?files=" + record[2] +
                                      "&key=" + loader[1],
                                  o, body)
                    .ok);
    EXPECT_EQ(body, "Error file");
    EXPECT_EQ(Products(db_.name()), loaded);
    EXPECT_EQ(ProductRows(db_.name()), rows);

    // A day later the loader refuses even the files that are still there.
    for (const auto& e : fs::directory_iterator(store_.Files()))
        fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(25));
    EXPECT_EQ(Replay(store_, loader[0], record[2], loader[1]), "Error file");
    EXPECT_EQ(ProductRows(db_.name()), rows);

    // The next delivery removes what is left, and says how much.
    RecordingReporter reporter;
    ASSERT_EQ(Run(Variant(), reporter).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events,
              std::vector<std::string>{kCsvDone + "\r\nУдалено файлов, оставшихся на сервере от прерванных загрузок: " +
                                       std::to_string(left.size()) + "."});
    EXPECT_TRUE(Names(store_.Files()).empty());
    EXPECT_EQ(Products(db_.name()).size(), 5u);
}

// Two computers of one shop deliver to the store at once, each program on its
// own: both loads complete, and nothing of either stays on the server.
TEST_F(FtpStoreTest, TwoDeliveriesToOneStoreAtOnceBothLoad) {
    ASSERT_TRUE(kDeliveryActionRegistered);
    // The second computer's price list: the same goods under other articles.
    std::string other = testing::CsvPriceListUtf8();
    for (const char* article : {"A-1", "B-2", "C-3", "D-4", "E-5"})
        other.replace(other.find(std::string("\r\n") + article + ";") + 2, 1, "Z");
    WriteFile(dir_ / "other.csv", platform::ToCp1251(other));
    std::vector<testsupport::ChildProcess> children;
    const std::pair<const char*, const char*> runs[] = {{"price.csv", "first"}, {"other.csv", "second"}};
    for (const auto& [price, name] : runs)
        children.push_back(testsupport::ChildProcess::Action(
            "DeliverAsAnotherComputer", {(dir_ / price).string(), dir_.path().string(), store_.FtpFolder(),
                                         store_.Site(), "together", name,
                                         std::string(name) == "first" ? "second" : "first"}));
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i].Wait(), 0) << ReadFile(dir_ / ("events-" + std::string(runs[i].second) + ".txt"));
    }
    const auto products = Products(db_.name());
    EXPECT_EQ(products.size(), 10u);
    EXPECT_EQ(ProductRows(db_.name()), "10");
    for (const char* article : {"A-1", "E-5", "Z-1", "Z-5"}) EXPECT_EQ(products.count(article), 1u) << article;
    EXPECT_TRUE(Names(store_.Files()).empty());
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
