/*
 * Runs the delivery of a site's files end to end against a private FTP server and a local HTTP
 * server, and checks the naming and ordering rules it rests on. A delivery goes through one
 * SiteFtpDelivery object: UploadFiles fills a record of remote names, RunSiteLoader posts a call
 * to the site for the recorded files, and DeleteUploadedFiles clears them from the server. The
 * record is the thread between the steps, so its order and its first entry, the script, matter
 * throughout. Results are read from three places: the files on the server's disk, the requests the
 * site received, and the messages a recording reporter kept.
 */
#include "kestrel/core/ftp/ftp_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "kestrel/core/ftp/loader_script.h"
#include "platform/text/cp1251.h"
#include "tests/support/http_test_server.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/ftp_delivery_fixture.h"
#include "tests/support/private_ftp_server.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testing::kKey;
using testing::kName;

// The form a loader call sends for a file.
std::string CallBody(const std::string& file) { return "files=" + file + "&key=" + kKey; }
// The file a loader call names.
std::string CalledFile(const testsupport::HttpRequest& r) {
    // A body without the field gives an empty name, which the handlers below treat like an unknown
    // file.
    const std::size_t at = r.body.find("files=");
    if (at == std::string::npos) return {};
    // The 6 is the length of "files=". For "files=a.sql&key=K" the field starts at 0 and "&"
    // stands at 11, so 11 - 0 - 6 = 5 characters are taken. With no "&" the count becomes huge and
    // substr stops at the end of the body.
    return r.body.substr(at + 6, r.body.find('&', at) - at - 6);
}

TEST(FtpDeliveryRules, FoldersAndAddressesAreNormalised) {
    // The result ends in exactly one slash, so callers can append "Files/" or "Image/" directly.
    // Outer blanks go, backslashes turn into slashes, and an empty folder means the server's root.
    EXPECT_EQ(NormaliseRemoteFolder("UserFiles"), "UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder(" shop\\UserFiles\\ "), "shop/UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder("UserFiles/"), "UserFiles/");
    EXPECT_EQ(NormaliseRemoteFolder(""), "/");
    // Neither the key nor a file's name is part of the address.
    const std::string expected = "http://shop.ru/UserFiles/Files/" + kName;
    // Three spellings of one site must give one address: without a slash, with one, and with
    // blanks and backslashes as a user might type them.
    for (const char* site : {"http://shop.ru", "http://shop.ru/", " http:\\\\shop.ru\\ "})
        EXPECT_EQ(LoaderAddress(site, kName), expected) << site;
    // This form goes into messages, so the login and password before the "@" must be gone, while a
    // port that was typed stays.
    EXPECT_EQ(ShownServer(" shop:secret@ftp.shop.ru:2121 "), "ftp.shop.ru:2121");
    EXPECT_EQ(ShownServer("ftp.shop.ru"), "ftp.shop.ru");
}

TEST(FtpDeliveryRules, SqlFilesGoUpInNumberOrder) {
    // The staged list is shuffled on purpose, and holds both 2 and 10: sorted as text,
    // "upload_10.sql" would come before "upload_2.sql". A name such as "upload_x.sql" has no
    // number, so it falls in with the other files at the end.
    const std::vector<std::string> staged = {"upload_10.sql", "upload_2.sql", "Kestrel.php", "upload_1.sql",
                                             "notes.txt",     "tree.sql",     "upload_0.sql", "upload_x.sql"};
    EXPECT_EQ(SqlUploadOrder(staged),
              (std::vector<std::string>{"Kestrel.php", "tree.sql", "upload_0.sql", "upload_1.sql", "upload_2.sql",
                                        "upload_10.sql", "notes.txt", "upload_x.sql"}));
}

TEST(FtpDeliveryRules, UploadNamesHaveTheirOwnForm) {
    const std::string a = NewUploadName();
    EXPECT_TRUE(IsUploadName(a)) << a;
    // Two names in a row must differ, since files of separate deliveries can lie in the same
    // server folder.
    EXPECT_NE(a, NewUploadName());
    // The form is sixteen lowercase hex digits and ".sql". The refused names below each break it
    // in one way or more: capitals, fifteen digits, seventeen digits, a "g", another extension, or
    // a staged name. The clean-up of old files depends on this being strict.
    for (const char* name : {"0123456789abcdef.sql"}) EXPECT_TRUE(IsUploadName(name)) << name;
    for (const char* name : {"0123456789ABCDEF.sql", "0123456789abcde.sql", "0123456789abcdef0.sql",
                             "0123456789abcdeg.sql", "0123456789abcdef.php", "upload_0.sql", "tree.sql", ""})
        EXPECT_FALSE(IsUploadName(name)) << name;
}

TEST(FtpDeliveryRules, RandomOrderKeepsTheLeadingNamesAndTheLastFile) {
    const std::vector<std::string> record = {kName, "t.sql", "0.sql", "a.sql", "b.sql", "c.sql", "d.sql", "last.sql"};
    // A fixed seed starts the engine in the same state on every run of the test.
    std::mt19937 rng(7);
    // With the random flag off the record comes back as it is, whatever the count of leading
    // names.
    EXPECT_EQ(LoaderCallOrder(record, 3, false, rng), record);
    std::set<std::vector<std::string>> seen;
    // Three leading names and the last file are pinned, so "a.sql" to "d.sql" can stand in 4! = 24
    // orders. Twenty draws that all came out alike would mean the middle is not shuffled.
    for (int i = 0; i < 20; ++i) {
        std::vector<std::string> order = LoaderCallOrder(record, 3, true, rng);
        ASSERT_EQ(order.size(), record.size());
        EXPECT_EQ(order[0], kName);
        EXPECT_EQ(order[1], "t.sql");
        EXPECT_EQ(order[2], "0.sql");
        EXPECT_EQ(order.back(), "last.sql");
        EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), record.begin()));
        seen.insert(order);
    }
    EXPECT_GT(seen.size(), 1u);  // the middle does move
    // A script's name at the end does not count as the last file.
    std::vector<std::string> appended = {"t.sql", "a.sql", "b.sql", "c.sql", "last.sql", kName};
    // With one leading name, places 1 to 3 may change. The script at place 5 stays there, and
    // "last.sql" at place 4 is still held as the last file.
    for (int i = 0; i < 10; ++i) {
        const auto order = LoaderCallOrder(appended, 1, true, rng);
        EXPECT_EQ(order[0], "t.sql");
        EXPECT_EQ(order[4], "last.sql");
        EXPECT_EQ(order[5], kName);
    }
    // Too short to have a middle.
    const std::vector<std::string> four = {kName, "a.sql", "b.sql", "c.sql"};
    // Two leading names and the last file leave "b.sql" alone in the middle, so even the random
    // order has nothing to move.
    EXPECT_EQ(LoaderCallOrder(four, 2, true, rng), four);
}

// A reporter that runs a hook at a given progress step (a known point).
class HookReporter : public RecordingReporter {
public:
    // Counts from 1, as progressCalls does. The default of -1 matches no call, so a reporter
    // without a hook behaves like its base.
    int hookAt = -1;
    std::function<void()> hook;
    void Progress(int position, int maximum) override {
        // The base goes first because it counts the call; the comparison below then sees the
        // number of the current step.
        RecordingReporter::Progress(position, maximum);
        if (progressCalls == hookAt && hook) hook();
    }
};

using FtpDeliveryTest = testing::FtpDeliveryFixture;

TEST_F(FtpDeliveryTest, BothPassesThenTheDeleteLeaveFilesEmpty) {
    // Both data connection modes must give the same result. The delete at the end of the round
    // leaves the SQL folder empty for the next one.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        run_.settings.PassMode = passive;
        SiteFtpDelivery ftp(kKey, kName);
        HookReporter reporter;
        // One record serves both passes. The pictures pass receives it too but must add nothing to
        // it.
        std::vector<std::string> record;
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, reporter));
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();

        // The script goes up under the run's name for it; the SQL files get
        // fresh names, recorded in number order; pictures are not recorded.
        ASSERT_EQ(record.size(), 14u);
        EXPECT_EQ(record[0], kName);
        EXPECT_EQ(ReadFile(files_ / kName), "<?php echo 'Done';");
        EXPECT_EQ(ReadFile(root_ / "UserFiles/Files" / record[1]), "tree");
        // Entries 0 and 1 are the script and the tree, so file number i is found at i + 2: "upload
        // 10" is at record[12], after "upload 9", which shows the numeric order in practice.
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(ReadFile(root_ / "UserFiles/Files" / record[i + 2]), "upload " + std::to_string(i));
            EXPECT_TRUE(IsUploadName(record[i + 2])) << record[i + 2];
        }
        EXPECT_EQ(ServerFiles("UserFiles/Image/Images"), (std::vector<std::string>{"a.jpg", "as.jpg"}));
        // The line end and the 0xff byte must arrive unchanged, which a text mode transfer would
        // not promise.
        EXPECT_EQ(ReadFile(root_ / "UserFiles/Image/Images/a.jpg"), "big picture\r\n\xff");
        // Progress comes once a file over both passes: 14 files of the SQL pass and 2 pictures.
        // The position runs on from one pass into the next.
        EXPECT_EQ(reporter.progressCalls, 16);
        EXPECT_EQ(reporter.lastPosition, 16);
        EXPECT_EQ(reporter.lastMaximum, 16);
        EXPECT_EQ(ftp.Copied().copied, 16);
        EXPECT_EQ(ftp.Copied().total, 16);
        EXPECT_TRUE(ftp.Notes().empty());

        ftp.DeleteUploadedFiles(run_, record, reporter);
        EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
        EXPECT_TRUE(reporter.events.empty());
        EXPECT_FALSE(ftp.Failed());
    }
}

// A refused login says so; a server that cannot be reached says that.
TEST_F(FtpDeliveryTest, RefusedLoginIsToldFromAnUnreachableServer) {
    // Putting a prefix before the real password makes sure the two differ.
    run_.settings.FtpPassword = "wrong-" + server_->password();
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter interactive;
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, interactive));
    EXPECT_TRUE(record.empty());
    const std::string refused = "Ftp-сервер \"" + server_->address() + "\" не принял логин или пароль!";
    // An interactive run shows the message as an "info" event. The scheduled run below writes the
    // same text as a log line, with a carriage return and the time in front.
    EXPECT_EQ(interactive.events, std::vector<std::string>{"info|Kestrel Orvalis|" + refused});

    run_.mode = RunMode::Scheduled;
    RecordingReporter scheduled(run_);
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, scheduled));
    EXPECT_EQ(scheduled.logLines, std::vector<std::string>{"\r05.03.2024 7:05:09" + refused});
    // The login fails before the first file, so no progress step may have been shown.
    EXPECT_EQ(scheduled.progressCalls, 0);
    ExpectNoPassword(interactive, run_.settings.FtpPassword);
    ExpectNoPassword(scheduled, run_.settings.FtpPassword);

    // Nobody listens there.
    const std::string closed = "127.0.0.1:" + std::to_string(testsupport::ClosedPort());
    run_.settings.FtpAdress = closed;
    RecordingReporter unreachable(run_);
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, unreachable));
    EXPECT_EQ(unreachable.logLines,
              std::vector<std::string>{"\r05.03.2024 7:05:09Ftp-сервер \"" + closed + "\" не доступен"});

    // An address that is no address at all, typed with a login in front.
    run_.settings.FtpAdress = "user:" + server_->password() + "@bad host";
    RecordingReporter bad(run_);
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, bad));
    ASSERT_EQ(bad.logLines.size(), 1u);
    EXPECT_NE(bad.logLines[0].find("Ftp-сервер \"bad host\" не доступен"), std::string::npos);
    ExpectNoPassword(bad, server_->password());
}

TEST_F(FtpDeliveryTest, MissingFoldersOnTheServerAreReported) {
    SiteFtpDelivery ftp(kKey, kName);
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
    // fs::remove takes a folder only when it is empty, so no picture may have been uploaded
    // earlier in this test.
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
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter reporter;
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    EXPECT_TRUE(record.empty());
    // The message lists the first five files by their staged names, not by the random names on the
    // server, and counts the rest: 14 - 5 = 9. A refused put does not end the pass, so the later
    // files are tried and counted too.
    EXPECT_EQ(reporter.events,
              std::vector<std::string>{"info|Kestrel Orvalis|Не удачная попытка копирования файлов на сервер: "
                                       "kestrel.php, tree.sql, upload_0.sql, upload_1.sql, upload_2.sql и ещё 9!"});
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
}

TEST_F(FtpDeliveryTest, ServerStoppedInThePassIsReported) {
    SiteFtpDelivery ftp(kKey, kName);
    HookReporter reporter;
    reporter.hookAt = 4;  // before the fourth file: kestrel.php, tree.sql, upload_0.sql went up
    reporter.hook = [this] { server_->Stop(); };
    std::vector<std::string> record;
    EXPECT_FALSE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    // The record grows as files arrive, so after a lost connection it names the three that went up
    // and nothing more.
    EXPECT_EQ(record.size(), 3u);
    ASSERT_EQ(reporter.events.size(), 1u);
    // Of 14 files, 3 were copied, leaving 11: five are named and 6 counted. The file at which the
    // connection broke is among them.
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
    // Answers any call with success, so the empty request list further down can only come from the
    // stop.
    testsupport::HttpTestServer site([](const testsupport::HttpRequest&) { return testsupport::MakeReply(200, "Done"); });
    run_.settings.Site = site.Url("/");
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter reporter;
    run_.stop = reporter.StopToken();  // as the run's handle gives it
    reporter.stopAfterSteps = 3;       // at the progress before the third file
    std::vector<std::string> record;
    // A stop is not an error: the pass returns true and reports nothing. The two files sent before
    // it stay in the record for the delete.
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Pictures, record, reporter));
    EXPECT_EQ(record.size(), 2u);
    // With the stop already set, the pictures pass ends before it makes its folder.
    EXPECT_FALSE(fs::exists(root_ / "UserFiles/Image/Images"));
    // The record holds one SQL file besides the script, so a call would be due here if the run had
    // not been stopped.
    ftp.RunSiteLoader(run_, record, reporter);
    EXPECT_TRUE(site.Requests().empty());
    // The delete must work although the stop is still set; otherwise a closed window would leave
    // files on the server.
    ftp.DeleteUploadedFiles(run_, record, reporter);
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_FALSE(ftp.Failed());
}

TEST_F(FtpDeliveryTest, AFileThatCannotBeDeletedIsReported) {
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter reporter;
    std::vector<std::string> record;
    ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
    // A folder with something in it where an uploaded file was.
    const fs::path stuck = root_ / "UserFiles/Files" / record[2];
    // A folder with content cannot be removed by a file delete, so this entry fails while the
    // others succeed.
    fs::remove(stuck);
    fs::create_directories(stuck / "inside");
    record.push_back("0123456789abcdef.sql");  // not ours: not missed
    ftp.DeleteUploadedFiles(run_, record, reporter);
    EXPECT_EQ(reporter.events, std::vector<std::string>{"info|Kestrel Orvalis|Не удачная попытка удаления файлов с "
                                                        "сервера: " + record[2] + "!"});
    EXPECT_TRUE(ftp.Failed());
    // One failure does not end the delete: everything else in the record is gone, and the name
    // never uploaded has caused no message.
    EXPECT_EQ(ServerFiles("UserFiles/Files"), std::vector<std::string>{record[2]});
}

TEST(FtpDeliveryLoader, EveryAnswerButDoneIsAFailureLine) {
    // Success needs status 200 and "Done" as the first line, after any leading blank or byte order
    // mark; "Done" with a 404 still fails. The bytes for "g.sql" must come out as readable
    // Cyrillic in the message. The last literal is split because the "D" of "Done" would otherwise
    // be read as part of the hex escape.
    std::map<std::string, testsupport::HttpReply> replies = {
        {"a.sql", testsupport::MakeReply(200, "Done")},
        {"b.sql", testsupport::MakeReply(200, "Error")},
        {"c.sql", testsupport::MakeReply(200, "")},
        {"d.sql", testsupport::MakeReply(404, "Done")},
        {"e.sql", testsupport::MakeReply(200, " Done\r\nmore")},
        {"f.sql", testsupport::MakeReply(200, "Error file")},
        {"g.sql", testsupport::MakeReply(200, "\xce\xf8\xe8\xe1\xea\xe0")},
        {"h.sql", testsupport::MakeReply(301, "", "Location: /moved/UserFiles/Files/" + kName + "\r\n")},
        {"i.sql", testsupport::MakeReply(200, "\xEF\xBB\xBF" "Done")},
    };
    testsupport::HttpTestServer site([&replies](const testsupport::HttpRequest& r) {
        // The redirected call carries the same body, so this test must come first: looking up
        // "h.sql" again would answer with another redirect.
        if (r.target.starts_with("/moved/")) return testsupport::MakeReply(200, "Done");
        const std::string name = CalledFile(r);
        // A name outside the map gets a 500, which would show up as an extra failure line.
        return replies.count(name) ? replies.at(name) : testsupport::MakeReply(500, "");
    });
    PreparedRun run;
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    // The run keeps the clock's address, so the clock must stay alive while the run is used. Its
    // time appears in the scheduled log line below.
    run.clock = &clock;
    run.settings.Site = site.Url("/shop");
    // Despite its name, this setting switches the random call order on; it is off here so that
    // requests can be checked by index.
    run.settings.SortYMLFiles = false;
    const std::vector<std::string> record = {kName,   "a.sql", "b.sql", "c.sql", "d.sql",
                                             "e.sql", "f.sql", "g.sql", "h.sql", "i.sql"};
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter reporter;
    ftp.RunSiteLoader(run, record, reporter);
    // Numbers are places in the record counted from 1, with the script as number 1: "b.sql" at
    // index 2 is №3. "a.sql", "e.sql", "h.sql" and "i.sql" succeed, so 2, 6, 9 and 10 are missing.
    const std::string lines =
        "Ошибка загрузки файла №3: Error\r\n"
        "Ошибка загрузки файла №4: пустой ответ сайта\r\n"
        "Ошибка загрузки файла №5: сайт ответил кодом 404\r\n"
        "Ошибка загрузки файла №7: Error file\r\n"
        "Ошибка загрузки файла №8: Ошибка";
    // The failures are gathered into a single message, one line for each, instead of a message per
    // file.
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + lines});
    EXPECT_TRUE(ftp.Failed());
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 10u);  // the script itself is not called; h.sql is followed to its new place
    // A POST to the script; the key and the name in its body, never in the
    // address.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/shop/UserFiles/Files/" + kName);
    EXPECT_EQ(requests[0].body, CallBody("a.sql"));
    EXPECT_EQ(requests[0].Header("User-Agent"), "OrvalisSQLFiles");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // Requests 0 to 7 are "a.sql" to "h.sql", so index 8 is the second step of "h.sql" and "i.sql"
    // comes last at 9.
    EXPECT_EQ(requests[8].target, "/moved/UserFiles/Files/" + kName);  // the redirect kept method and body
    EXPECT_EQ(requests[8].method, "POST");
    EXPECT_EQ(requests[8].body, CallBody("h.sql"));
    for (const auto& r : requests) EXPECT_EQ(r.target.find(kKey), std::string::npos) << r.target;

    // Scheduled: one log line, always in recorded order.
    run.mode = RunMode::Scheduled;
    // Random order is asked for, yet the lines must equal those of the ordered run.
    run.settings.SortYMLFiles = true;
    RecordingReporter scheduled(run);
    ftp.RunSiteLoader(run, record, scheduled);
    EXPECT_EQ(scheduled.logLines, std::vector<std::string>{"\r05.03.2024 7:05:09" + lines});

    // A site nobody answers for.
    run.mode = RunMode::Interactive;
    run.settings.Site = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
    RecordingReporter unreachable;
    // "a.sql" is the second entry, hence №2. No answer at all has its own wording, apart from an
    // empty answer or a bad status.
    ftp.RunSiteLoader(run, {kName, "a.sql"}, unreachable);
    EXPECT_EQ(unreachable.events, std::vector<std::string>{"error|Error|Ошибка загрузки файла №2: сайт не ответил"});
}

// A site that sends the call to another server (another host, another port)
// ends the calls with a message; the key never goes there.
TEST(FtpDeliveryLoader, ARedirectToAnotherServerEndsTheCalls) {
    testsupport::HttpTestServer elsewhere([](const testsupport::HttpRequest&) { return testsupport::MakeReply(200, "Done"); });
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        const std::string away = "http://" + host + ":" + std::to_string(elsewhere.port());
        testsupport::HttpTestServer site([&](const testsupport::HttpRequest& r) {
            // The first call succeeds, so the failure falls on "b.sql", the third entry. This
            // shows that calls made before the redirect stand.
            if (CalledFile(r) == "a.sql") return testsupport::MakeReply(200, "Done");
            return testsupport::MakeReply(302, "", "Location: " + away + "/UserFiles/Files/" + kName + "\r\n");
        });
        PreparedRun run;
        run.settings.Site = site.Url("/");
        SiteFtpDelivery ftp(kKey, kName);
        RecordingReporter reporter;
        ftp.RunSiteLoader(run, {kName, "a.sql", "b.sql", "c.sql"}, reporter);
        // The message names the scheme, host and port of the other server but leaves out the path.
        EXPECT_EQ(reporter.events,
                  std::vector<std::string>{"error|Error|Ошибка загрузки файла №3: сайт перенаправил вызов на другой "
                                           "сервер (" + away + "), загрузка остановлена"});
        EXPECT_EQ(site.Requests().size(), 2u);  // c.sql was not called
        EXPECT_TRUE(ftp.Failed());
    }
    // Checked after both rounds, as this one server stands behind both host names.
    EXPECT_TRUE(elsewhere.Requests().empty());
}

// With the random order, the loader, "tree.sql" and "upload_0.sql" (which
// makes the picture table) are called first, in their order.
TEST_F(FtpDeliveryTest, RandomOrderCallsTreeAndTheFirstFileFirst) {
    // Filled by the site's handler in the order the calls arrive. It outlives the rounds, so it is
    // cleared before the loader runs in each of them.
    std::vector<std::string> called;
    testsupport::HttpTestServer site([&called](const testsupport::HttpRequest& r) {
        called.push_back(CalledFile(r));
        return testsupport::MakeReply(200, "Done");
    });
    run_.settings.Site = site.Url("/");
    run_.settings.SortYMLFiles = true;
    // A single random order could put the right files in front by luck; five rounds make that
    // unlikely.
    for (int round = 0; round < 5; ++round) {
        SiteFtpDelivery ftp(kKey, kName);
        RecordingReporter reporter;
        std::vector<std::string> record;
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
        ASSERT_EQ(record.size(), 14u);
        called.clear();
        ftp.RunSiteLoader(run_, record, reporter);
        // One call for each of the 14 entries except the script, which is the address being
        // called.
        ASSERT_EQ(called.size(), 13u);
        EXPECT_EQ(called[0], record[1]);  // tree.sql
        EXPECT_EQ(called[1], record[2]);  // upload_0.sql
        EXPECT_EQ(called.back(), record.back());  // the last file, with the stock statements
        ftp.DeleteUploadedFiles(run_, record, reporter);
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
    }
}

// The loader removes each file it ran; the delete counts a file already
// gone as deleted.
TEST_F(FtpDeliveryTest, AFileTheLoaderRemovedCountsAsDeleted) {
    testsupport::HttpTestServer site([this](const testsupport::HttpRequest& r) {
        // Plays the part of the real loader script, which deletes a file once it has run it.
        fs::remove(files_ / CalledFile(r));
        return testsupport::MakeReply(200, "Done");
    });
    run_.settings.Site = site.Url("/");
    // The delete must recognise a missing file both with the server's machine listing (MLSD) and
    // without it.
    for (const bool withoutMlsd : {false, true}) {
        SCOPED_TRACE(withoutMlsd ? "no machine listing" : "machine listing");
        RestartServer(testsupport::PrivateFtpServer::Options{.withoutMlsd = withoutMlsd});
        SiteFtpDelivery ftp(kKey, kName);
        RecordingReporter reporter;
        std::vector<std::string> record;
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
        ftp.RunSiteLoader(run_, record, reporter);
        // The script is never called for itself, so it is the one file left for the delete to
        // remove.
        EXPECT_EQ(ServerFiles("UserFiles/Files"), std::vector<std::string>{kName});
        ftp.DeleteUploadedFiles(run_, record, reporter);
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
        EXPECT_FALSE(ftp.Failed());
        EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
    }
}

// Before its SQL files go up, a delivery removes what cut-off deliveries left
// more than a day before (by the server's clock): files of the two upload
// forms only, never another's file of today and never anything else.
TEST_F(FtpDeliveryTest, FilesOfCutOffDeliveriesAreRemovedAfterADay) {
    // One name of each form a delivery gives its files: the random SQL name and the script's name
    // with 32 characters after "kestrel_".
    const std::vector<std::string> old = {"0123456789abcdef.sql", "kestrel_" + std::string(32, 'c') + ".php"};
    const std::vector<std::string> kept = {"fedcba9876543210.sql",                      // of today
                                           "kestrel_" + std::string(32, 'd') + ".php",  // of today
                                           "0123456789ABCDEF.sql", "upload_0.sql", "kestrel.php",
                                           "kestrel_x.php", "notes.txt", "0123456789abcdef.sql.part"};
    // One hour past the limit of a day. The file system's own clock is used because
    // last_write_time takes its time points.
    const auto dayAndAHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(25);
    for (const bool withoutMlsd : {false, true}) {
        SCOPED_TRACE(withoutMlsd ? "no machine listing" : "machine listing");
        // The kept files survive a round, so the folder is rebuilt to give the second round the
        // same start and fresh times.
        fs::remove_all(files_);
        fs::create_directories(files_);
        for (const std::string& n : old) WriteFile(files_ / n, "old");
        for (const std::string& n : kept) WriteFile(files_ / n, "kept");
        fs::create_directories(files_ / "aaaaaaaaaaaaaaaa.sql");  // a folder of that form
        // Ageing comes after the writes, since writing a file renews its time. All but the two
        // files of today become old, so the other kept names can survive by their form alone, and
        // those two by their age alone.
        for (const auto& e : fs::directory_iterator(files_))
            if (!e.path().filename().string().starts_with("fedcba") &&
                e.path().filename().string() != "kestrel_" + std::string(32, 'd') + ".php")
                fs::last_write_time(e.path(), dayAndAHourAgo);
        RestartServer(testsupport::PrivateFtpServer::Options{.withoutMlsd = withoutMlsd});

        SiteFtpDelivery ftp(kKey, kName);
        RecordingReporter reporter;
        std::vector<std::string> record;
        ASSERT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
        // The two old files are counted in a note, not in a reporter event, because the clean-up
        // is no failure.
        EXPECT_EQ(ftp.Notes(),
                  std::vector<std::string>{"Удалено файлов, оставшихся на сервере от прерванных загрузок: 2."});
        for (const std::string& n : old) EXPECT_FALSE(fs::exists(files_ / n)) << n;
        for (const std::string& n : kept) EXPECT_TRUE(fs::exists(files_ / n)) << n;
        EXPECT_TRUE(fs::is_directory(files_ / "aaaaaaaaaaaaaaaa.sql"));
        for (const std::string& n : record) EXPECT_TRUE(fs::exists(files_ / n)) << n;  // its own stay
        ftp.DeleteUploadedFiles(run_, record, reporter);
        // The extra one is the folder with an upload name, which the listing includes. The eight
        // kept files and that folder make 9.
        EXPECT_EQ(ServerFiles("UserFiles/Files").size(), kept.size() + 1);
    }
}

// A put the stop cut short leaves part of a file on the server, which the
// delete takes away with the rest.
TEST_F(FtpDeliveryTest, APutCutShortIsDeletedToo) {
    RestartServer(testsupport::PrivateFtpServer::Options{.uploadBytesPerSecond = 64 * 1024});
    WriteFile(run_.stagingFolder / "tree.sql", std::string(8 << 20, 'x'));  // takes two minutes at that pace
    SiteFtpDelivery ftp(kKey, kName);
    RecordingReporter reporter;
    run_.stop = reporter.StopToken();
    // The stop comes once part of the big file lies on the server.
    std::jthread watcher([this, &reporter](std::stop_token done) {
        while (!done.stop_requested()) {
            for (const auto& e : fs::directory_iterator(files_)) {
                if (e.path().filename() != kName && e.is_regular_file() && e.file_size() > 0) {
                    reporter.RequestStop();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::string> record;
    EXPECT_TRUE(ftp.UploadFiles(run_, FtpDelivery::Kind::Sql, record, reporter));  // a stop is no failure
    // Ends the loop if no partial file was ever seen; after a find the watcher has already
    // returned. Joining here keeps it from reading the folder while the delete empties it.
    watcher.request_stop();
    watcher.join();
    // The cut file is on the server but not in the record, so the delete cannot learn its name
    // there. That is why the same ftp object has to do both the upload and the delete.
    EXPECT_EQ(record, std::vector<std::string>{kName});
    EXPECT_EQ(ServerFiles("UserFiles/Files").size(), 2u);
    EXPECT_EQ(ftp.Copied().copied, 1);
    ftp.DeleteUploadedFiles(run_, record, reporter);
    EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
    EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
    EXPECT_FALSE(ftp.Failed());
}

}  // namespace
}  // namespace kestrel
