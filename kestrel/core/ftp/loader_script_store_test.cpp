// The loader script against the test store, called by hand: what it refuses
// (another key, a name reaching outside, a day gone by), what it runs, and
// what it answers.
#include "kestrel/core/ftp/loader_script.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "platform/net/http_client.h"
#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/peers/store_folder.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testing::StoreFolder;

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
