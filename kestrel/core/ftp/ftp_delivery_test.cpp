#include "kestrel/core/ftp/ftp_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/http_test_server.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/private_ftp_server.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kKey(32, 'a');

TEST(FtpDeliveryRules, FoldersAndAddressesAreNormalised) {
    EXPECT_EQ(NormaliseRemoteFolder("UserFiles"), "UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder(" shop\\UserFiles\\ "), "shop/UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder("UserFiles/"), "UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder(""), "/");
    const std::string expected = "http://shop.ru/UserFiles/Files/kestrel.php?files=1a.sql&key=" + kKey;
    for (const char* site : {"http://shop.ru", "http://shop.ru/", " http:\\\\shop.ru\\ "})
        EXPECT_EQ(LoaderAddress(site, "1a.sql", kKey), expected) << site;
    EXPECT_EQ(ShownServer(" shop:secret@ftp.shop.ru:2121 "), "ftp.shop.ru:2121");
    EXPECT_EQ(ShownServer("ftp.shop.ru"), "ftp.shop.ru");
}

TEST(FtpDeliveryRules, SqlFilesGoUpInNumberOrder) {
    const std::vector<std::string> staged = {"upload_10.sql", "upload_2.sql", "Kestrel.php", "upload_1.sql",
                                             "notes.txt",     "tree.sql",     "upload_0.sql", "upload_x.sql"};
    EXPECT_EQ(SqlUploadOrder(staged),
              (std::vector<std::string>{"Kestrel.php", "tree.sql", "upload_0.sql", "upload_1.sql", "upload_2.sql",
                                        "upload_10.sql", "notes.txt", "upload_x.sql"}));
}

TEST(FtpDeliveryRules, RandomOrderKeepsTheFirstTwoAndTheLastFile) {
    const std::vector<std::string> record = {"kestrel.php", "t.sql", "a.sql", "b.sql", "c.sql", "d.sql", "last.sql"};
    std::mt19937 rng(7);
    EXPECT_EQ(LoaderCallOrder(record, false, rng), record);
    std::set<std::vector<std::string>> seen;
    for (int i = 0; i < 20; ++i) {
        std::vector<std::string> order = LoaderCallOrder(record, true, rng);
        ASSERT_EQ(order.size(), record.size());
        EXPECT_EQ(order[0], "kestrel.php");
        EXPECT_EQ(order[1], "t.sql");
        EXPECT_EQ(order.back(), "last.sql");
        EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), record.begin()));
        seen.insert(order);
    }
    EXPECT_GT(seen.size(), 1u);  // the middle does move
    // The script's name appended by the run does not count as the last file.
    std::vector<std::string> appended = {"t.sql", "a.sql", "b.sql", "c.sql", "last.sql", "kestrel.php"};
    for (int i = 0; i < 10; ++i) {
        const auto order = LoaderCallOrder(appended, true, rng);
        EXPECT_EQ(order[4], "last.sql");
        EXPECT_EQ(order[5], "kestrel.php");
    }
    // Too short to have a middle.
    const std::vector<std::string> three = {"a.sql", "b.sql", "c.sql"};
    EXPECT_EQ(LoaderCallOrder(three, true, rng), three);
}

// A reporter that runs a hook at a given progress step (a known point).
class HookReporter : public RecordingReporter {
public:
    int hookAt = -1;
    std::function<void()> hook;
    void Progress(int position, int maximum) override {
        RecordingReporter::Progress(position, maximum);
        if (progressCalls == hookAt && hook) hook();
    }
};

class FtpDeliveryTest : public ::testing::Test {
protected:
    FtpDeliveryTest() {
        fs::create_directories(root_ / "UserFiles" / "Files");
        fs::create_directories(root_ / "UserFiles" / "Image");
        server_ = std::make_unique<testsupport::PrivateFtpServer>(root_);
        run_.stagingFolder = dir_ / "UserFiles";
        run_.clock = &clock_;
        fs::create_directories(run_.stagingFolder / "Images");
        WriteFile(run_.stagingFolder / "kestrel.php", "<?php echo 'Done';");
        WriteFile(run_.stagingFolder / "tree.sql", "tree");
        for (int i = 0; i < 12; ++i)
            WriteFile(run_.stagingFolder / ("upload_" + std::to_string(i) + ".sql"), "upload " + std::to_string(i));
        WriteFile(run_.stagingFolder / "Images" / "a.jpg", "big picture\r\n\xff");
        WriteFile(run_.stagingFolder / "Images" / "as.jpg", "small");
        KestrelSettings& s = run_.settings;
        s.FtpAdress = " " + server_->address() + " ";
        s.FtpLogin = server_->user();
        s.FtpPassword = server_->password();
        s.FtpFolder = "UserFiles";
        s.PassMode = true;
        s.NamePictFolder = "Images";
    }

    std::vector<std::string> ServerFiles(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every message and log line, for the password check.
    static void ExpectNoPassword(const RecordingReporter& r, const std::string& password) {
        for (const auto& e : r.events) EXPECT_EQ(e.find(password), std::string::npos) << e;
        for (const auto& e : r.logLines) EXPECT_EQ(e.find(password), std::string::npos) << e;
    }

    testsupport::TempDir dir_;
    fs::path root_ = dir_ / "root";
    std::unique_ptr<testsupport::PrivateFtpServer> server_;
    platform::FixedClock clock_{platform::DateTime{2024, 3, 5, 7, 5, 9}};
    PreparedRun run_;
};

TEST_F(FtpDeliveryTest, BothPassesThenTheDeleteLeaveFilesEmpty) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        run_.settings.PassMode = passive;
        SiteFtpDelivery ftp(kKey);
        HookReporter reporter;
        std::vector<std::string> record;
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, reporter));
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();

        // The script keeps its name; the SQL files get fresh ones, recorded in
        // number order; pictures are not recorded.
        ASSERT_EQ(record.size(), 14u);
        EXPECT_EQ(record[0], "kestrel.php");
        EXPECT_EQ(ReadFile(root_ / "UserFiles/Files" / record[1]), "tree");
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(ReadFile(root_ / "UserFiles/Files" / record[i + 2]), "upload " + std::to_string(i));
            EXPECT_NE(record[i + 2].find(".sql"), std::string::npos);
            EXPECT_EQ(record[i + 2].find("upload"), std::string::npos);
        }
        EXPECT_EQ(ServerFiles("UserFiles/Image/Images"), (std::vector<std::string>{"a.jpg", "as.jpg"}));
        EXPECT_EQ(ReadFile(root_ / "UserFiles/Image/Images/a.jpg"), "big picture\r\n\xff");
        EXPECT_EQ(reporter.progressCalls, 16);
        EXPECT_EQ(reporter.lastPosition, 16);
        EXPECT_EQ(reporter.lastMaximum, 16);

        ftp.DeleteUploadedFiles(run_, record, reporter);
        EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
        EXPECT_TRUE(reporter.events.empty());
        EXPECT_FALSE(ftp.Failed());
    }
}

TEST_F(FtpDeliveryTest, RefusedLoginIsReportedWithoutThePassword) {
    run_.settings.FtpPassword = "wrong-" + server_->password();
    SiteFtpDelivery ftp(kKey);
    RecordingReporter interactive;
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, interactive));
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(interactive.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Ftp-сервер \"" + server_->address() + "\" не доступен"});

    run_.mode = RunMode::Scheduled;
    RecordingReporter scheduled(run_);
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, scheduled));
    EXPECT_EQ(scheduled.logLines,
              std::vector<std::string>{"\r05.03.2024 7:05:09Ftp-сервер \"" + server_->address() + "\" не доступен"});
    EXPECT_EQ(scheduled.progressCalls, 0);
    ExpectNoPassword(interactive, run_.settings.FtpPassword);
    ExpectNoPassword(scheduled, run_.settings.FtpPassword);

    // An address that is no address at all, typed with a login in front.
    run_.settings.FtpAdress = "user:" + server_->password() + "@bad host";
    RecordingReporter bad(run_);
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, bad));
    ASSERT_EQ(bad.logLines.size(), 1u);
    EXPECT_NE(bad.logLines[0].find("Ftp-сервер \"bad host\" не доступен"), std::string::npos);
    ExpectNoPassword(bad, server_->password());
}

TEST_F(FtpDeliveryTest, MissingFoldersOnTheServerAreReported) {
    SiteFtpDelivery ftp(kKey);
    std::vector<std::string> record;
    // No "Files/": nothing uploaded, nothing recorded, the pass failed.
    run_.settings.FtpFolder = "Other\\";
    RecordingReporter noFiles;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, noFiles));
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(noFiles.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Не найден каталог Other/Files/ на сервере!"});

    // No "Image/": the SQL pass works, the pictures are refused.
    run_.settings.FtpFolder = "UserFiles/";
    fs::remove(root_ / "UserFiles/Image");
    RecordingReporter noImage;
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, noImage));
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, noImage));
    EXPECT_EQ(noImage.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Не найден каталог UserFiles/Image/ на сервере!"});

    // A file where the picture folder should be: it can be neither entered
    // nor made.
    fs::create_directories(root_ / "UserFiles/Image");
    WriteFile(root_ / "UserFiles/Image/Images", "not a folder");
    RecordingReporter notMade;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, notMade));
    EXPECT_EQ(notMade.events, std::vector<std::string>{"info|Kestrel Orvalis|Не удачная попытка создания каталога "
                                                       "UserFiles/Image/Images на сервере!"});
}

TEST_F(FtpDeliveryTest, RefusedPutsAreReportedAndNotRecorded) {
    run_.settings.FtpLogin = server_->reader();  // may read, not write
    SiteFtpDelivery ftp(kKey);
    RecordingReporter reporter;
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(reporter.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Не удачная попытка копирования файлов на сервер: "
                                       "kestrel.php, tree.sql, upload_0.sql, upload_1.sql, upload_2.sql и ещё 9!"});
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
}

TEST_F(FtpDeliveryTest, ServerStoppedInThePassIsReported) {
    SiteFtpDelivery ftp(kKey);
    HookReporter reporter;
    reporter.hookAt = 4;  // before the fourth file: kestrel.php, tree.sql, upload_0.sql went up
    reporter.hook = [this] { server_->Stop(); };
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    EXPECT_EQ(record.size(), 3u);
    ASSERT_EQ(reporter.events.size(), 1u);
    EXPECT_EQ(reporter.events[0], "info|Kestrel Orvalis|Связь с ftp-сервером \"" + server_->address() +
                                      "\" прервана, файлы не скопированы: upload_1.sql, upload_2.sql, upload_3.sql, "
                                      "upload_4.sql, upload_5.sql и ещё 6!");
    EXPECT_EQ(reporter.progressCalls, 4);  // the pass ended at the loss

    // The delete cannot reach the server either, and says so.
    RecordingReporter del;
    ftp.DeleteUploadedFiles(run_, record, del);
    EXPECT_EQ(del.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Ftp-сервер \"" + server_->address() + "\" не доступен"});
}

TEST_F(FtpDeliveryTest, ClosingTheWindowStopsBetweenFilesAndCleansUp) {
    testsupport::HttpTestServer site([](const testsupport::HttpRequest&) { return testsupport::MakeReply(200, "Done"); });
    run_.settings.Site = site.Url("/");
    SiteFtpDelivery ftp(kKey);
    RecordingReporter reporter;
    run_.stop = reporter.StopToken();  // as the run's handle gives it
    reporter.stopAfterSteps = 3;       // at the progress before the third file
    std::vector<std::string> record;
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, reporter));
    EXPECT_EQ(record.size(), 2u);
    EXPECT_FALSE(fs::exists(root_ / "UserFiles/Image/Images"));
    ftp.RunSiteLoader(run_, record, reporter);
    EXPECT_TRUE(site.Requests().empty());
    ftp.DeleteUploadedFiles(run_, record, reporter);
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_FALSE(ftp.Failed());
}

TEST_F(FtpDeliveryTest, AFileThatCannotBeDeletedIsReported) {
    SiteFtpDelivery ftp(kKey);
    RecordingReporter reporter;
    std::vector<std::string> record;
    ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    // A folder with something in it where an uploaded file was.
    const fs::path stuck = root_ / "UserFiles/Files" / record[2];
    fs::remove(stuck);
    fs::create_directories(stuck / "inside");
    record.push_back("never-uploaded.sql");  // not ours: not missed
    ftp.DeleteUploadedFiles(run_, record, reporter);
    EXPECT_EQ(reporter.events, std::vector<std::string>{"info|Kestrel Orvalis|Не удачная попытка удаления файлов с "
                                                        "сервера: " + record[2] + "!"});
    EXPECT_TRUE(ftp.Failed());
    EXPECT_EQ(ServerFiles("UserFiles/Files"), std::vector<std::string>{record[2]});
}

// The whole run: the window closes while the SQL files go up.
TEST_F(FtpDeliveryTest, AWindowClosedDuringTheDeliveryEndsTheRunWithoutItsLastMessage) {
    WriteFile(dir_ / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    KestrelSettings s = testing::CsvVariant(dir_ / "price.csv", dir_.path());
    s.ImportOrder = false;
    s.FtpAdress = server_->address();
    s.FtpLogin = server_->user();
    s.FtpPassword = server_->password();
    s.FtpFolder = "UserFiles/";
    s.Site = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
    PreparationInput in;
    in.settings = s;
    in.tempFolder = dir_ / "temp";
    in.loaderScript = "<?php";
    const PreparationResult prepared = PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    SiteFtpDelivery ftp(kKey);
    testing::Steps hooks;
    hooks.ftp = &ftp;
    // The window closes once two files lie on the server (the delivery's
    // progress comes before each file).
    class StopInDelivery : public RecordingReporter {
    public:
        fs::path files;
        void Progress(int position, int maximum) override {
            RecordingReporter::Progress(position, maximum);
            if (fs::is_directory(files) &&
                std::distance(fs::directory_iterator(files), fs::directory_iterator()) >= 2)
                RequestStop();
        }
    } stopping;
    stopping.files = root_ / "UserFiles/Files";
    const RunOutcome outcome = DoProcess(prepared.run, stopping, hooks);
    EXPECT_EQ(outcome.end, RunEnd::Stopped);
    EXPECT_EQ(outcome.uploadedFiles.size(), 2u);  // the script and the first SQL file went up
    EXPECT_TRUE(stopping.events.empty()) << stopping.events.front();  // no failure, no "Импорт данных завершен!"
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());  // what went up was deleted
}

TEST(FtpDeliveryLoader, EveryAnswerButDoneIsAFailureLine) {
    std::map<std::string, testsupport::HttpReply> replies = {
        {"a.sql", testsupport::MakeReply(200, "Done")},
        {"b.sql", testsupport::MakeReply(200, "Error")},
        {"c.sql", testsupport::MakeReply(200, "")},
        {"d.sql", testsupport::MakeReply(404, "Done")},
        {"e.sql", testsupport::MakeReply(200, " Done\r\nmore")},
        {"f.sql", testsupport::MakeReply(200, "Error file")},
        {"g.sql", testsupport::MakeReply(200, "\xce\xf8\xe8\xe1\xea\xe0")},
        {"h.sql", testsupport::MakeReply(301, "", "Location: /moved/UserFiles/Files/kestrel.php?files=a.sql\r\n")},
    };
    testsupport::HttpTestServer site([&replies](const testsupport::HttpRequest& r) {
        const std::size_t at = r.target.find("files=");
        const std::string name = r.target.substr(at + 6, r.target.find('&') - at - 6);
        return replies.count(name) ? replies.at(name) : testsupport::MakeReply(500, "");
    });
    PreparedRun run;
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    run.clock = &clock;
    run.settings.Site = site.Url("/shop");
    run.settings.SortYMLFiles = false;
    const std::vector<std::string> record = {"kestrel.php", "a.sql", "b.sql", "c.sql", "d.sql",
                                             "e.sql",       "f.sql", "g.sql", "h.sql"};
    SiteFtpDelivery ftp(kKey);
    RecordingReporter reporter;
    ftp.RunSiteLoader(run, record, reporter);
    const std::string lines =
        "Ошибка загрузки файла №3: Error\r\n"
        "Ошибка загрузки файла №4: пустой ответ сайта\r\n"
        "Ошибка загрузки файла №5: сайт ответил кодом 404\r\n"
        "Ошибка загрузки файла №7: Error file\r\n"
        "Ошибка загрузки файла №8: Ошибка";
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + lines});
    EXPECT_TRUE(ftp.Failed());
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 9u);  // the script itself is not called; h.sql is followed to its new place
    EXPECT_EQ(requests[0].target, "/shop/UserFiles/Files/kestrel.php?files=a.sql&key=" + kKey);
    EXPECT_EQ(requests[0].Header("User-Agent"), "OrvalisSQLFiles");

    // Scheduled: one log line, always in recorded order.
    run.mode = RunMode::Scheduled;
    run.settings.SortYMLFiles = true;
    RecordingReporter scheduled(run);
    ftp.RunSiteLoader(run, record, scheduled);
    EXPECT_EQ(scheduled.logLines, std::vector<std::string>{"\r05.03.2024 7:05:09" + lines});

    // A site nobody answers for.
    run.mode = RunMode::Interactive;
    run.settings.Site = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
    RecordingReporter unreachable;
    ftp.RunSiteLoader(run, {"kestrel.php", "a.sql"}, unreachable);
    EXPECT_EQ(unreachable.events, std::vector<std::string>{"error|Error|Ошибка загрузки файла №2: сайт не ответил"});
}

}  // namespace
}  // namespace kestrel
