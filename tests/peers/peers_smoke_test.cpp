// The test peers answer as the other tests expect: MariaDB speaks cp1251, the PHP
// server runs pages (and reaches the database through the store's config.ini),
// the FTP server takes and deletes files in the web root.
#include "tests/peers/peers.h"

#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

void CurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    ASSERT_TRUE(done);
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

CURL* NewHandle(const std::string& url) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,ftp");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    return curl;
}

Reply Get(const std::string& url) {
    CurlOnce();
    Reply reply;
    CURL* curl = NewHandle(url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

struct Source {
    std::string_view bytes;
    size_t pos = 0;
};

size_t Feed(char* buffer, size_t size, size_t count, void* in) {
    auto* src = static_cast<Source*>(in);
    const size_t n = std::min(size * count, src->bytes.size() - src->pos);
    std::copy_n(src->bytes.data() + src->pos, n, buffer);
    src->pos += n;
    return n;
}

CURLcode FtpPut(const std::string& url, std::string_view bytes) {
    CurlOnce();
    Source src{bytes};
    CURL* curl = NewHandle(url);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, Feed);
    curl_easy_setopt(curl, CURLOPT_READDATA, &src);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code;
}

CURLcode FtpQuote(const std::string& url, const std::string& command) {
    CurlOnce();
    CURL* curl = NewHandle(url);
    curl_slist* quote = curl_slist_append(nullptr, command.c_str());
    curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(quote);
    return code;
}

// ------------------------------------------------------------------ MariaDB

TEST(MariaDbPeer, Cp1251TextRoundTrips) {
    // Each literal goes to the server as Windows-1251 and comes back as UTF-8.
    const char* texts[] = {"Привет, мир", "ЁёЪъЯя №§«»", "кавычка \\' и \\\\", ""};
    const char* expected[] = {"Привет, мир", "ЁёЪъЯя №§«»", "кавычка ' и \\", ""};
    peers::Connection db;
    for (size_t i = 0; i < std::size(texts); ++i) {
        const auto rows = db.Query(std::string("SELECT '") + texts[i] + "', NULL");
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 2u);
        EXPECT_EQ(rows[0][0], expected[i]) << texts[i];
        EXPECT_FALSE(rows[0][1].has_value());
    }
}

TEST(MariaDbPeer, RawBytesKeepTheirCodePage) {
    peers::ScratchDatabase scratch;
    peers::Connection db(scratch.name());
    db.Execute("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(50))");
    // "Цена" in Windows-1251, sent untouched.
    db.ExecuteBytes("INSERT INTO t VALUES (1, '\xD6\xE5\xED\xE0'); INSERT INTO t VALUES (2, 'x')");
    EXPECT_EQ(db.AffectedRows(), 1u);
    EXPECT_EQ(db.Scalar("SELECT name FROM t WHERE id = 1"), "Цена");
    EXPECT_EQ(db.QueryBytes("SELECT name FROM t WHERE id = 1").at(0).at(0), "\xD6\xE5\xED\xE0");
    EXPECT_EQ(db.Scalar("SELECT HEX(name) FROM t WHERE id = 1"), "D6E5EDE0");
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM t"), "2");
}

TEST(MariaDbPeer, StoreDatabaseIsCp1251) {
    EXPECT_EQ(peers::Connection().Scalar("SELECT @@character_set_database"), "cp1251");
    peers::ScratchDatabase scratch;
    EXPECT_EQ(peers::Connection(scratch.name()).Scalar("SELECT @@character_set_database"), "cp1251");
}

TEST(MariaDbPeer, SessionStateLastsForTheConnection) {
    peers::Connection db("");
    db.Execute("SET @kit := 'сессия'");
    EXPECT_EQ(db.Scalar("SELECT @kit"), "сессия");
    EXPECT_FALSE(peers::Connection("").Scalar("SELECT @kit").has_value());
}

TEST(MariaDbPeer, FailuresThrow) {
    peers::Connection db("");
    EXPECT_THROW(db.Execute("SELEKT 1"), std::runtime_error);
    EXPECT_THROW(db.Execute("SELECT 1; SELEKT 2"), std::runtime_error);  // a later statement
    EXPECT_THROW(db.Query("SELECT '\xF0\x9F\x98\x80'"), std::runtime_error);  // not in Windows-1251
    EXPECT_THROW(db.Query("SELECT '\xFF'"), std::runtime_error);  // not UTF-8
    EXPECT_THROW(peers::Connection("no_such_database_here"), std::runtime_error);
    // The connection stays usable after an error.
    EXPECT_EQ(db.Scalar("SELECT 7"), "7");
}

TEST(MariaDbPeer, UniqueNamesDiffer) {
    const std::string a = peers::UniqueName("kit");
    const std::string b = peers::UniqueName("kit");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("kit_", 0), 0u);
    EXPECT_LE(peers::UniqueName(std::string(100, 'p')).size(), 64u);
}

TEST(MariaDbPeer, ScratchDatabaseIsDropped) {
    std::string name;
    {
        peers::ScratchDatabase scratch(true);
        name = scratch.name();
        EXPECT_EQ(peers::Query("SHOW DATABASES LIKE '" + name + "'", std::string()).size(), 1u);
        // The store's tables load into it as into the suite's database.
        EXPECT_EQ(peers::Query("SHOW TABLES", name).size(), peers::Query("SHOW TABLES").size());
    }
    EXPECT_TRUE(peers::Query("SHOW DATABASES LIKE '" + name + "'").empty());
}

// ------------------------------------------------------------------ PHP

class PhpPeer : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = peers::UniqueName("php");
        std::filesystem::create_directories(peers::Get().webRoot / folder_);
    }
    void TearDown() override { std::filesystem::remove_all(peers::Get().webRoot / folder_); }
    std::string Url(const std::string& file) const { return peers::Get().phpUrl + folder_ + "/" + file; }
    std::filesystem::path Path(const std::string& file) const { return peers::Get().webRoot / folder_ / file; }
    std::string folder_;
};

TEST_F(PhpPeer, ServesAPage) {
    WriteFile(Path("page.php"), "<?php header('Content-Type: text/plain'); echo 'sum=', 6 * 7, \"\\r\\n\";");
    const Reply reply = Get(Url("page.php?x=1"));
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "sum=42\r\n");

    EXPECT_EQ(Get(Url("missing.php")).status, 404);
}

TEST_F(PhpPeer, ReachesTheStoreDatabaseThroughConfigIni) {
    // The way the store engine opens its connection: the settings of
    // orvalis/inc/config.ini, mysqli, character set cp1251.
    WriteFile(Path("db.php"), R"php(<?php
$c = parse_ini_file(__DIR__ . '/../orvalis/inc/config.ini', true)['connect'];
$db = new mysqli($c['host'], $c['user_db'], $c['pass_db'], $c['dbase'], (int)$c['port']);
$db->set_charset('cp1251');
$row = $db->query("SELECT DATABASE(), @@character_set_database, HEX('\xC6')")->fetch_row();
echo implode('|', $row);
)php");
    const Reply reply = Get(Url("db.php"));
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.body, "orvalis|cp1251|C6");
}

TEST_F(PhpPeer, StoreSettingsAreNotServed) {
    const std::string config = ReadFile(peers::Get().webRoot / "orvalis" / "inc" / "config.ini");
    EXPECT_NE(config.find("pass_db=" + peers::Get().mariadbPassword), std::string::npos);
    for (const char* path : {"orvalis/inc/config.ini", "Orvalis/INC/config.ini", "orvalis//inc/config.ini",
                             "orvalis/inc/config%2Eini"}) {
        const Reply reply = Get(peers::Get().phpUrl + path);
        EXPECT_EQ(reply.status, 403) << path;
        EXPECT_EQ(reply.body.find(peers::Get().mariadbPassword), std::string::npos) << path;
    }
}

// ------------------------------------------------------------------ FTP

TEST(FtpPeer, PutsAndDeletesInTheWebRoot) {
    const peers::Peers& p = peers::Get();
    // Binary transfer: Windows-1251 text with CR LF arrives byte for byte.
    const std::string bytes("\xD6\xE5\xED\xE0;1\r\nline 2\r\n\x00\xFF", 18);
    for (const std::string folder : {"", "UserFiles/Files/", "UserFiles/Image/"}) {
        SCOPED_TRACE(folder);
        const std::string name = peers::UniqueName("ftp") + ".txt";
        const auto local = p.webRoot / (folder + name);

        ASSERT_EQ(FtpPut(p.FtpUrl() + folder + name, bytes), CURLE_OK);
        ASSERT_TRUE(std::filesystem::exists(local));
        EXPECT_EQ(ReadFile(local), bytes);

        ASSERT_EQ(FtpQuote(p.FtpUrl(), "DELE /" + folder + name), CURLE_OK);
        EXPECT_FALSE(std::filesystem::exists(local));
    }
}

TEST(FtpPeer, RefusesAWrongPassword) {
    const peers::Peers& p = peers::Get();
    const std::string url = "ftp://" + p.ftpUser + ":wrong@" + p.ftpHost + ":" + std::to_string(p.ftpPort) + "/";
    EXPECT_EQ(FtpPut(url + peers::UniqueName("ftp") + ".txt", "x"), CURLE_LOGIN_DENIED);
}

}  // namespace
