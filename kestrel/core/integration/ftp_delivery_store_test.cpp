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

using testing::Products;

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
    // What the runs said and what the store holds: shown with any failure.
    const auto said = [&] {
        std::string text = "log:\n" + platform::FromCp1251(ReadFile(log->File())) + "store files:";
        for (const std::string& name : Names(store_.Files())) text += " " + name;
        text += "\nproducts:";
        for (const auto& [article, row] : Products(db_.name())) text += " " + article;
        return text;
    };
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
    ASSERT_EQ(runs.Start(1, first, {}), ScheduledStart::Started) << said();
    held.WaitEntered();
    EXPECT_EQ(runs.Start(2, second, {}), ScheduledStart::Deferred) << said();
    EXPECT_EQ(runs.Start(2, second, {}), ScheduledStart::Deferred) << said();
    EXPECT_FALSE(fs::exists(dir_ / "temp" / "UserFiles1"));  // the second prepared nothing
    held.Release();
    runs.Wait();
    EXPECT_EQ(Products(db_.name()).size(), 5u) << said();
    ASSERT_EQ(runs.Start(2, second, {}), ScheduledStart::Started) << said();
    runs.Wait();

    const auto products = Products(db_.name());
    EXPECT_EQ(products.size(), 7u) << said();
    EXPECT_TRUE(products.at("A-1").starts_with("Чайник")) << products.at("A-1");
    EXPECT_TRUE(products.at("R-2").starts_with("Стул венский")) << products.at("R-2");
    EXPECT_TRUE(Names(store_.Files()).empty()) << said();  // each delivery cleaned up after itself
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
