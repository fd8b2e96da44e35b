/*
 * Checks the address parser on its own and FtpSession against real sockets: a listener that never
 * greets, and a private FTP server working on a temporary folder. The fixture builds that folder
 * and server for each test and runs its tests once in active and once in passive mode. Tests look
 * at both sides, the replies the session returns and the files in the served folder. Several steps
 * depend on the ones before them, as the reuse of one connection is part of what is checked.
 */
#include "platform/net/ftp_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/text/cp1251.h"
#include "tests/support/http_test_server.h"
#include "tests/support/private_ftp_server.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(FtpAddress, ReadsHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"ftp.example.ru", true, "ftp.example.ru", 21},
        {"  ftp.example.ru  ", true, "ftp.example.ru", 21},
        {"127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"[::1]:990", true, "[::1]", 990},
        {"[::1]", true, "[::1]", 21},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {"host:21x", false, "", 0},
        {"user:pw@host", false, "", 0},
        {"host/path", false, "", 0},
        {"ftp://host", false, "", 0},
        {"", false, "", 0},
        {"-x", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(platform::ParseFtpAddress(c.text, host, port), c.ok) << c.text;
        // host and port are compared only for accepted texts; the values in the refused rows are
        // fillers.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// A stop ends a command that waits for a server which never greets, and
// refuses the commands after it.
TEST(FtpSessionStop, AStopEndsTheCommandUnderWay) {
    const testsupport::SilentListener server;
    platform::FtpEndpoint silent;
    silent.host = "127.0.0.1";
    silent.port = server.port();
    silent.user = "u";
    silent.password = "secret";
    // Both timeouts are ten minutes, so a quick end of Connect can only come from the stop.
    silent.connectTimeoutSeconds = 600;
    silent.stallTimeoutSeconds = 600;
    std::stop_source stop;
    // The stop is requested only once the connection has arrived, so it meets Connect while it
    // waits for a greeting and not before it starts. The thread uses server and stop by reference;
    // both are declared earlier and so outlive it.
    std::jthread stopper([&] {
        server.WaitForConnection();  // no greeting comes
        stop.request_stop();
    });
    platform::FtpSession session(silent, stop.get_token());
    const platform::FtpReply reply = session.Connect();
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.stopped);
    // A stop request cannot be withdrawn, so Run refuses this command before it reaches the
    // network and still marks it stopped.
    const platform::FtpReply later = session.EnterFolder("UserFiles/");
    EXPECT_FALSE(later.ok);
    EXPECT_TRUE(later.stopped);
    EXPECT_EQ(later.error.find("secret"), std::string::npos);
    stopper.join();
}

// The bool parameter is the passive flag that Endpoint copies into each session's settings.
class FtpSessionTest : public ::testing::TestWithParam<bool> {
protected:
    FtpSessionTest() {
        // The folders exist before the server starts, so tests can enter them at once.
        // "Image/Images" is left out on purpose of this layout: the first test needs it missing.
        fs::create_directories(root() / "UserFiles" / "Files");
        fs::create_directories(root() / "UserFiles" / "Image");
        server_ = std::make_unique<testsupport::PrivateFtpServer>(root());
    }
    fs::path root() const { return dir_ / "root"; }
    platform::FtpEndpoint Endpoint(const std::string& user, const std::string& password) const {
        platform::FtpEndpoint e;
        e.host = "127.0.0.1";
        e.port = server_->port();
        e.user = user;
        e.password = password;
        e.passive = GetParam();
        // Short limits let a hanging command fail the test in seconds instead of stalling the run.
        e.connectTimeoutSeconds = 10;
        e.stallTimeoutSeconds = 20;
        return e;
    }
    platform::FtpEndpoint Writer() const { return Endpoint(server_->user(), server_->password()); }

    // Members are destroyed in reverse order, so the server goes away before the folder it serves.
    // dir_ must stay declared first for the constructor too, which uses it through root().
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::PrivateFtpServer> server_;
};

// Puts, creates, deletes over one control connection; folders are changed
// only when a command needs another one; bytes arrive unchanged.
TEST_P(FtpSessionTest, OneConnectionServesTheWholeSeries) {
    // The explicit length 14 is needed because the literal contains a zero byte, at which a plain
    // C string would end; it also takes in the literal's closing zero. The line ends would show a
    // text-mode transfer, and the 70000 further bytes make a larger body.
    const std::string bytes = std::string("line\r\nnext\n\xff\x00", 14) + std::string(70000, 'x');
    testsupport::WriteFile(dir_ / "a.sql", bytes);
    testsupport::WriteFile(dir_ / "b.sql", "b");
    platform::FtpSession s(Writer());
    s.RecordCommands(true);
    ASSERT_TRUE(s.Connect().ok);
    EXPECT_TRUE(s.EnterFolder("UserFiles/Files/").ok);
    EXPECT_TRUE(s.Put("UserFiles/Files/", "1f.sql", dir_ / "a.sql").ok);
    EXPECT_TRUE(s.Put("UserFiles/Files/", "2f.sql", dir_ / "b.sql").ok);
    // The folder is missing and the session does not create folders by itself, so entering fails.
    // MakeFolder and Put then show that the same connection goes on.
    EXPECT_FALSE(s.EnterFolder("UserFiles/Image/Images/").ok);
    EXPECT_TRUE(s.MakeFolder("UserFiles/Image/", "Images").ok);
    EXPECT_TRUE(s.Put("UserFiles/Image/Images/", "p.jpg", dir_ / "b.sql").ok);
    EXPECT_TRUE(s.Delete("UserFiles/Files/", "2f.sql").ok);

    EXPECT_EQ(testsupport::ReadFile(root() / "UserFiles/Files/1f.sql"), bytes);
    EXPECT_FALSE(fs::exists(root() / "UserFiles/Files/2f.sql"));
    EXPECT_EQ(testsupport::ReadFile(root() / "UserFiles/Image/Images/p.jpg"), "b");

    // A reference to the session's own record; no command may run while it is being examined.
    const auto& cmds = s.Commands();
    // One USER command means one login, and so one control connection for the whole series.
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.starts_with("USER"); }), 1);
    // EnterFolder sends the first one and both puts reuse it. The work in Image moves the
    // connection away, so Delete has to send the second.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "CWD UserFiles/Files"), 2);  // first, and back for the delete
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "MKD Images"), 1);
    // Covers the PASS line as well, which OnDebug stores masked.
    for (const std::string& c : cmds) EXPECT_EQ(c.find(server_->password()), std::string::npos) << c;
    EXPECT_TRUE(std::count(cmds.begin(), cmds.end(), "TYPE I") >= 1);
}

TEST_P(FtpSessionTest, CyrillicNamesGoOutInWindows1251) {
    testsupport::WriteFile(dir_ / "f", "x");
    platform::FtpSession s(Writer());
    // There is no Connect before this: the first command of a session logs in by itself.
    ASSERT_TRUE(s.MakeFolder("UserFiles/Image/", "Фото").ok);
    ASSERT_TRUE(s.Put("UserFiles/Image/Фото/", "т.jpg", dir_ / "f").ok);
    // The server reads Windows-1251 names and keeps them in UTF-8.
    EXPECT_TRUE(fs::exists(root() / "UserFiles" / "Image" / "Фото" / "т.jpg"));
}

TEST_P(FtpSessionTest, RefusalsAreToldApartFromALostConnection) {
    testsupport::WriteFile(dir_ / "f", "x");
    {
        // A wrong password counts as a lost connection because its code is not among the
        // single-command refusals.
        platform::FtpSession s(Endpoint(server_->user(), "wrong"));
        const platform::FtpReply r = s.Connect();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.ConnectionLost());
    }
    {
        // The reader account can log in but not write, which gives refusals on a healthy
        // connection. Put, MakeFolder and EnterFolder fail in different ways, so each exercises
        // its own code in ConnectionLost.
        platform::FtpSession s(Endpoint(server_->reader(), server_->password()));
        ASSERT_TRUE(s.Connect().ok);
        const platform::FtpReply put = s.Put("UserFiles/Files/", "x.sql", dir_ / "f");
        EXPECT_FALSE(put.ok);
        EXPECT_FALSE(put.ConnectionLost()) << put.error;
        const platform::FtpReply mkd = s.MakeFolder("UserFiles/Image/", "new");
        EXPECT_FALSE(mkd.ok);
        EXPECT_FALSE(mkd.ConnectionLost()) << mkd.error;
        const platform::FtpReply cwd = s.EnterFolder("UserFiles/Nothing/");
        EXPECT_FALSE(cwd.ok);
        EXPECT_FALSE(cwd.ConnectionLost()) << cwd.error;
        // The connection still serves after the refusals.
        EXPECT_TRUE(s.EnterFolder("UserFiles/Files/").ok);
        // The "/" in the name is refused by CommandSafe before anything is sent.
        EXPECT_FALSE(s.Put("UserFiles/Files/", "../x", dir_ / "f").ok);  // never a path in a name
    }
    platform::FtpSession s(Writer());
    // A successful put first makes sure the connection is open, so that stopping the server breaks
    // a session in use.
    ASSERT_TRUE(s.Put("UserFiles/Files/", "1.sql", dir_ / "f").ok);
    server_->Stop();
    const platform::FtpReply lost = s.Put("UserFiles/Files/", "2.sql", dir_ / "f");
    EXPECT_FALSE(lost.ok);
    EXPECT_TRUE(lost.ConnectionLost()) << lost.error;
    EXPECT_EQ(lost.error.find(server_->password()), std::string::npos);
}

// A refused login is told apart from a server that cannot be reached.
TEST_P(FtpSessionTest, ARefusedLoginIsNotAnUnreachableServer) {
    platform::FtpSession wrong(Endpoint(server_->user(), "wrong"));
    const platform::FtpReply refused = wrong.Connect();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.LoginRefused()) << refused.error;
    EXPECT_EQ(refused.reply, 530);
    // Both questions can be answered yes: LoginRefused only narrows down why the connection is
    // unusable.
    EXPECT_TRUE(refused.ConnectionLost());  // nothing else can be done on it

    platform::FtpEndpoint nowhere = Writer();
    // Nothing listens on this port, so the failure comes before any login and there is no 530
    // reply.
    nowhere.port = testsupport::ClosedPort();
    platform::FtpSession closed(nowhere);
    const platform::FtpReply unreachable = closed.Connect();
    EXPECT_FALSE(unreachable.ok);
    EXPECT_FALSE(unreachable.LoginRefused()) << unreachable.error;
    EXPECT_TRUE(unreachable.ConnectionLost());

    platform::FtpSession right(Writer());
    // A successful reply is never a refused login, whatever its other fields hold.
    EXPECT_FALSE(right.Connect().LoginRefused());
}

// The server's times of a folder's files, from the machine listing, from the
// single-file time, and from names plus times where the listing is unknown.
TEST_P(FtpSessionTest, ListsAFolderWithTheServersTimes) {
    const fs::path files = root() / "UserFiles" / "Files";
    testsupport::WriteFile(files / "old.sql", "o");
    testsupport::WriteFile(files / "new.sql", "n");
    // The Cyrillic name shows that listings are converted back from Windows-1251 to UTF-8.
    testsupport::WriteFile(files / "файл.sql", "ф");
    fs::create_directories(files / "inner");
    const auto now = fs::file_time_type::clock::now();
    // Sets old.sql 30 hours back, so its time differs clearly from that of new.sql and a mix-up or
    // the current time would be noticed.
    fs::last_write_time(files / "old.sql", now - std::chrono::hours(30));
    // Takes the expected time from stat, which counts whole seconds since 1970 as the session
    // does; the file clock may count from another start. The check inside is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    const auto seconds = [](const fs::path& file) -> std::int64_t {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st.st_mtime;
    };

    platform::FtpSession s(Writer());
    std::vector<platform::FtpEntry> entries;
    const platform::FtpReply listed = s.List("UserFiles/Files/", entries);
    ASSERT_TRUE(listed.ok) << listed.error;
    std::map<std::string, platform::FtpEntry> byName;
    for (const platform::FtpEntry& e : entries) byName[e.name] = e;
    // Three files and "inner"; the entries "." and ".." must not appear.
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["inner"].kind, platform::FtpEntry::Kind::Folder);
    EXPECT_EQ(byName["файл.sql"].kind, platform::FtpEntry::Kind::File);
    // Both optionals are checked with ASSERT, since the next lines dereference them.
    ASSERT_TRUE(byName["old.sql"].modified && byName["new.sql"].modified);
    EXPECT_EQ(*byName["old.sql"].modified, seconds(files / "old.sql"));
    EXPECT_EQ(*byName["new.sql"].modified, seconds(files / "new.sql"));

    std::int64_t old = 0;
    ASSERT_TRUE(s.ModifiedTime("UserFiles/Files/", "old.sql", old).ok);
    EXPECT_EQ(old, *byName["old.sql"].modified);
    // A missing file is a refusal of one command, so the session must not be reported as lost.
    const platform::FtpReply missing = s.ModifiedTime("UserFiles/Files/", "missing.sql", old);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.ConnectionLost()) << missing.error;

    std::vector<std::string> names;
    ASSERT_TRUE(s.Names("UserFiles/Files/", names).ok);
    // The order of a name listing is up to the server, so it is sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "new.sql", "old.sql", "файл.sql"}));
    EXPECT_FALSE(s.List("UserFiles/Nothing/", entries).ok);
    // The session goes on after the listings.
    testsupport::WriteFile(dir_ / "f", "x");
    // An upload right after listings would go wrong if MLSD or the names-only option stayed on the
    // handle. The file also adds a fifth name for the count further down.
    EXPECT_TRUE(s.Put("UserFiles/Files/", "later.sql", dir_ / "f").ok);

    // A server without the machine listing refuses it and still serves.
    server_->Stop();
    testsupport::PrivateFtpServer plain(root(), {.withoutMlsd = true});
    // Writer still gives the user and the mode of the stopped server; the port and password are
    // replaced by those of the new one.
    platform::FtpEndpoint e = Writer();
    e.port = plain.port();
    e.password = plain.password();
    platform::FtpSession p(e);
    const platform::FtpReply refused = p.List("UserFiles/Files/", entries);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.ConnectionLost()) << refused.error;
    EXPECT_TRUE(p.Names("UserFiles/Files/", names).ok);
    // The four earlier names plus later.sql: the second server works on the same root.
    EXPECT_EQ(names.size(), 5u);
    ASSERT_TRUE(p.ModifiedTime("UserFiles/Files/", "old.sql", old).ok);
    EXPECT_EQ(old, seconds(files / "old.sql"));
}

// Runs each TEST_P twice and names the runs "Active" and "Passive" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, FtpSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? std::string("Passive") : std::string("Active"); });

}  // namespace
