#include "platform/net/http_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/waits.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpTestServer;
using testsupport::MakeReply;

NetOptions TestOptions() {
    NetOptions options;
    options.agent = "OrvalisSQLFiles";
    options.connectTimeoutSeconds = 5;
    options.stallTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 30;
    return options;
}

std::string BinaryBody() {
    std::string body;
    for (int i = 0; i < 5000; ++i) body.push_back(static_cast<char>((i * 7) & 0xFF));
    return body;
}

class HttpClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitNetwork(); }
};

TEST_F(HttpClientTest, GetSendsAgentAndNoCacheAndReturnsBodyExactly) {
    const std::string body = BinaryBody();
    HttpTestServer server([&](const HttpRequest&) { return MakeReply(200, body); });
    std::string received;
    const NetResult result = HttpGet(server.Url("/file.bin?x=1"), TestOptions(), received);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.responseStarted);
    EXPECT_EQ(received, body);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/file.bin?x=1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "OrvalisSQLFiles");
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
}

TEST_F(HttpClientTest, StatusIsReportedNotJudged) {
    HttpTestServer server([](const HttpRequest&) { return MakeReply(404, "<h1>Not Found</h1>"); });
    std::string received;
    const NetResult result = HttpGet(server.Url("/missing"), TestOptions(), received);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(received, "<h1>Not Found</h1>");
}

TEST_F(HttpClientTest, PostSendsTheRawBody) {
    HttpTestServer server([](const HttpRequest& request) { return MakeReply(200, "got " + request.body); });
    const std::string payload = std::string("a=1&b=\xC0\x00z", 9);
    std::string response;
    const NetResult result =
        HttpPost(server.Url("/post.php"), TestOptions(), payload, "application/x-www-form-urlencoded", response);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(response, "got " + payload);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinTheLimit) {
    HttpTestServer server([](const HttpRequest& request) {
        if (request.target == "/start") return MakeReply(302, "", "Location: /next\r\n");
        if (request.target == "/next") return MakeReply(301, "", "Location: /final\r\n");
        if (request.target == "/loop") return MakeReply(302, "", "Location: /loop\r\n");
        return MakeReply(200, "final page");
    });
    std::string received;
    NetResult result = HttpGet(server.Url("/start"), TestOptions(), received);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(received, "final page");

    NetOptions limited = TestOptions();
    limited.maxRedirects = 1;
    result = HttpGet(server.Url("/start"), limited, received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_TOO_MANY_REDIRECTS);

    result = HttpGet(server.Url("/loop"), TestOptions(), received);
    EXPECT_EQ(result.code, CURLE_TOO_MANY_REDIRECTS);
}

// A form goes to its site alone: every kind of redirect within the site keeps
// the method and the body; one to another host or port is not followed, and
// nothing reaches it.
TEST_F(HttpClientTest, AFormFollowsRedirectsWithinItsSiteOnly) {
    HttpTestServer elsewhere([](const HttpRequest&) { return MakeReply(200, "Done"); });
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(elsewhere.port());
    const std::string otherHost = "http://localhost:" + std::to_string(elsewhere.port());
    HttpTestServer site([&](const HttpRequest& r) {
        if (r.target == "/a") return MakeReply(301, "", "Location: /b\r\n");
        if (r.target == "/b") return MakeReply(302, "", "Location: /c\r\n");
        if (r.target == "/c") return MakeReply(303, "", "Location: /d\r\n");
        if (r.target == "/d") return MakeReply(307, "", "Location: /e\r\n");
        if (r.target == "/e") return MakeReply(308, "moved", "Location: /f\r\n");
        if (r.target == "/loop") return MakeReply(302, "", "Location: /loop\r\n");
        if (r.target == "/port") return MakeReply(301, "", "Location: " + otherPort + "/x\r\n");
        if (r.target == "/host") return MakeReply(302, "", "Location: " + otherHost + "/x\r\n");
        if (r.target == "/userinfo")
            return MakeReply(302, "", "Location: http://127.0.0.1@localhost:" + std::to_string(elsewhere.port()) +
                                          "/x\r\n");
        return MakeReply(200, r.method + " " + r.body);
    });
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::vector<FormField> form = {{"files", "1a.sql"}, {"key", key, true}, {"note", "a b&c=\xC0"}};
    const std::string body = "files=1a.sql&key=" + key + "&note=a%20b%26c%3D%C0";
    std::string response;
    NetResult result = HttpPostForm(site.Url("/a"), TestOptions(), form, response);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(response, "POST " + body);
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.method, "POST") << r.target;
        EXPECT_EQ(r.body, body) << r.target;
        EXPECT_EQ(r.target.find(key), std::string::npos) << r.target;
        EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    }

    for (const char* away : {"/port", "/host", "/userinfo"}) {
        SCOPED_TRACE(away);
        result = HttpPostForm(site.Url(away), TestOptions(), form, response);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.redirectRefused);
        EXPECT_EQ(result.redirectTarget, std::string(away) == "/port" ? otherPort : otherHost);
        EXPECT_TRUE(response.empty());
        EXPECT_EQ(result.error.find(key), std::string::npos) << result.error;
    }
    EXPECT_TRUE(elsewhere.Requests().empty());

    NetOptions few = TestOptions();
    few.maxRedirects = 3;
    result = HttpPostForm(site.Url("/loop"), few, form, response);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.redirectRefused);
    EXPECT_EQ(result.code, CURLE_TOO_MANY_REDIRECTS);

    // The answer is bounded.
    NetOptions small = TestOptions();
    small.maxBytes = 8;
    result = HttpPostForm(site.Url("/f"), small, form, response);
    EXPECT_FALSE(result.ok);
    EXPECT_LE(response.size(), 8u);
}

TEST_F(HttpClientTest, RedirectsToOtherProtocolsAreRefused) {
    for (const std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        HttpTestServer server([&](const HttpRequest&) { return MakeReply(302, "moved", "Location: " + target + "\r\n"); });
        NetOptions options = TestOptions();
        options.allowFtp = true;  // even an allowed ftp is no place to be sent to
        std::string received;
        const NetResult result = HttpGet(server.Url("/"), options, received);
        EXPECT_FALSE(result.ok) << target;
        EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL) << target;
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(HttpClientTest, ProtocolAllowList) {
    struct Case {
        std::string url;
        bool allowFtp;
        CURLcode code;
    };
    const Case cases[] = {
        {"file:///etc/passwd", true, CURLE_UNSUPPORTED_PROTOCOL},
        {"FILE:///etc/hostname", true, CURLE_UNSUPPORTED_PROTOCOL},
        {"ftp://127.0.0.1/x", false, CURLE_UNSUPPORTED_PROTOCOL},
        {"dict://127.0.0.1/", true, CURLE_UNSUPPORTED_PROTOCOL},
        {"127.0.0.1/no-scheme", true, CURLE_URL_MALFORMAT},
        {"", true, CURLE_URL_MALFORMAT},
        {"http://127.0.0.1/a b", true, CURLE_URL_MALFORMAT},
    };
    for (const Case& c : cases) {
        NetOptions options = TestOptions();
        options.allowFtp = c.allowFtp;
        std::string received = "old";
        const NetResult result = HttpGet(c.url, options, received);
        EXPECT_FALSE(result.ok) << c.url;
        EXPECT_EQ(result.code, c.code) << c.url;
        EXPECT_FALSE(result.error.empty()) << c.url;
        EXPECT_TRUE(received.empty()) << c.url;
    }
    NetOptions noHttp = TestOptions();
    noHttp.allowHttp = false;
    std::string received;
    EXPECT_EQ(HttpGet("http://127.0.0.1:1/", noHttp, received).code, CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpClientTest, ConnectionFailuresAndBrokenTransfers) {
    std::string received;
    const int closed = testsupport::ClosedPort();
    NetResult result = HttpGet("http://127.0.0.1:" + std::to_string(closed) + "/", TestOptions(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(result.responseStarted);
    EXPECT_EQ(RussianNetReason(result).rfind("сервер не принимает соединения (", 0), 0u) << RussianNetReason(result);

    // Headers promise more than arrives before the connection closes.
    HttpTestServer cut([](const HttpRequest&) {
        HttpReply reply = MakeReply(200, std::string(1000, 'x'));
        reply.bytes.resize(reply.bytes.size() - 600);
        return reply;
    });
    result = HttpGet(cut.Url("/"), TestOptions(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE);
    EXPECT_TRUE(result.responseStarted);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(RussianNetReason(result).rfind("соединение с сервером прервано (", 0), 0u) << RussianNetReason(result);

    // A server that goes silent mid-body runs into the stall time-out.
    HttpTestServer stall([](const HttpRequest&) {
        HttpReply reply = MakeReply(200, std::string(1000, 'x'));
        reply.bytes.resize(reply.bytes.size() - 600);
        reply.holdOpenMs = 20000;
        return reply;
    });
    NetOptions quick = TestOptions();
    quick.stallTimeoutSeconds = 1;
    result = HttpGet(stall.Url("/"), quick, received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(RussianNetReason(result).rfind("сервер не ответил вовремя (", 0), 0u) << RussianNetReason(result);
    // A code without words of its own is named by its number.
    NetResult other;
    other.code = CURLE_BAD_FUNCTION_ARGUMENT;
    EXPECT_EQ(RussianNetReason(other), "ошибка сети (код 43)");
}

TEST_F(HttpClientTest, SinkRefusalAndExceptions) {
    HttpTestServer server([](const HttpRequest&) { return MakeReply(200, std::string(100000, 'y')); });
    NetResult result = HttpGet(server.Url("/"), TestOptions(), [](std::string_view) { return false; });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_WRITE_ERROR);

    EXPECT_THROW(HttpGet(server.Url("/"), TestOptions(),
                         [](std::string_view) -> bool { throw std::runtime_error("disk full"); }),
                 std::runtime_error);

    NetOptions small = TestOptions();
    small.maxBytes = 1000;
    std::string received;
    result = HttpGet(server.Url("/"), small, received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_FILESIZE_EXCEEDED);
}

// A stop ends an exchange that waits on a silent server, and an exchange
// asked for after it never starts.
TEST_F(HttpClientTest, AStopEndsTheExchange) {
    platform::Event asked;
    HttpTestServer silent([&](const HttpRequest&) {
        asked.Set();
        HttpReply reply;
        reply.holdOpenMs = 120000;  // no answer at all
        return reply;
    });
    std::stop_source stop;
    NetOptions options = TestOptions();
    options.stallTimeoutSeconds = 600;
    options.totalTimeoutSeconds = 0;
    options.stop = stop.get_token();
    std::jthread stopper([&] {
        asked.Wait();
        stop.request_stop();
    });
    std::string received;
    const NetResult result = HttpGet(silent.Url("/slow"), options, received);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);

    const NetResult later = HttpGet(silent.Url("/later"), options, received);
    EXPECT_FALSE(later.ok);
    EXPECT_TRUE(later.stopped);
    EXPECT_EQ(silent.Requests().size(), 1u);

    // Without a stop the same options serve as ever.
    HttpTestServer server([](const HttpRequest&) { return MakeReply(200, "ok"); });
    options.stop = std::stop_token();
    const NetResult plain = HttpGet(server.Url("/"), options, received);
    EXPECT_TRUE(plain.ok);
    EXPECT_FALSE(plain.stopped);
    EXPECT_EQ(received, "ok");
}

// Exchanges on several threads at once through one connection share.
TEST_F(HttpClientTest, ThreadsShareConnections) {
    const std::string body = BinaryBody();
    HttpTestServer server([&](const HttpRequest&) { return MakeReply(200, body); });
    ConnectionShare share;
    NetOptions options = TestOptions();
    options.share = &share;
    std::atomic<int> whole{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    std::string received;
                    const NetResult r = HttpGet(server.Url("/p" + std::to_string(i)), options, received);
                    if (r.ok && r.status == 200 && received == body) ++whole;
                }
            });
    }
    EXPECT_EQ(whole.load(), 20);
}

TEST_F(HttpClientTest, PasswordsNeverReachMessages) {
    const int closed = testsupport::ClosedPort();
    std::string received;
    const NetResult result = HttpGet(
        "http://admin:S3cr%65tPw@127.0.0.1:" + std::to_string(closed) + "/x", TestOptions(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.find("S3cr"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("S3cretPw"), std::string::npos) << result.error;

    const NetResult refused = HttpGet("file://admin:S3cretPw@localhost/etc/passwd", TestOptions(), received);
    EXPECT_EQ(refused.error.find("S3cretPw"), std::string::npos) << refused.error;

    Transfer transfer("http://127.0.0.1:" + std::to_string(closed) + "/", TestOptions());
    transfer.SetLogin("admin", "Pa55word");
    EXPECT_EQ(transfer.Perform().error.find("Pa55word"), std::string::npos);

    // The store's password in a YML address, plain and percent-encoded.
    for (const char* pas : {"YmlS3cret", "Yml%53%33cret"}) {
        const NetResult yml = HttpGet("http://127.0.0.1:" + std::to_string(closed) + "/yml.php?pas=" + pas,
                                      TestOptions(), received);
        EXPECT_FALSE(yml.ok);
        EXPECT_EQ(yml.error.find("S3cret"), std::string::npos) << yml.error;
        EXPECT_EQ(yml.error.find("%53%33"), std::string::npos) << yml.error;
    }
}

// An option that keeps an exchange bounded or safe and that the library
// refuses ends the exchange before it starts, not after it ran unbounded.
TEST_F(HttpClientTest, RefusedSafetyOptionsFailClosed) {
    std::atomic<bool> served{false};
    HttpTestServer server([&](const HttpRequest&) {
        served = true;
        return MakeReply(200, "x");
    });
    // The library refuses a negative connect time-out; before, the exchange
    // ran with its default of five minutes.
    NetOptions options = TestOptions();
    options.connectTimeoutSeconds = -5;
    std::string received;
    const NetResult refused = HttpGet(server.Url("/"), options, received);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("could not be set: connect time-out"), std::string::npos) << refused.error;
    EXPECT_FALSE(served);
    // Options the library takes: the exchange runs.
    EXPECT_TRUE(HttpGet(server.Url("/"), TestOptions(), received).ok);
    EXPECT_TRUE(served);
}

// A child process started with arguments; its first line of output is kept.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (failed != 0) {
            ::close(out[0]);
            pid_ = -1;
            return;
        }
        // The first line, waiting at most 20 seconds.
        char c;
        pollfd watch{out[0], POLLIN, 0};
        while (::poll(&watch, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') firstLine_.push_back(c);
        ::close(out[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& firstLine() const { return firstLine_; }

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};

// A self-signed certificate for 127.0.0.1 and an HTTPS server using it.
class TlsTest : public HttpClientTest {
protected:
    void SetUp() override {
        cert_ = (dir_ / "cert.pem").string();
        const std::string key = (dir_ / "key.pem").string();
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert_ +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl cannot make a certificate";
        https_ = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/python3", (testsupport::SourceDir() / "platform/net/testdata/https_test_server.py").string(),
            cert_, key, plain_.Url("")});
        ASSERT_FALSE(https_->firstLine().empty()) << "the HTTPS server did not start";
        base_ = "https://127.0.0.1:" + https_->firstLine();
    }
    NetOptions Trusting() const {
        NetOptions options = TestOptions();
        options.caFile = cert_;
        return options;
    }

    testsupport::TempDir dir_;
    HttpTestServer plain_{[](const HttpRequest&) { return MakeReply(200, "plain landing"); }};
    std::unique_ptr<Child> https_;
    std::string cert_;
    std::string base_;
};

TEST_F(TlsTest, CertificatesAreVerified) {
    std::string received;
    // Not signed by anyone the system trusts.
    NetResult result = HttpGet(base_ + "/ok", TestOptions(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION) << result.error;
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(RussianNetReason(result).rfind("защищённое соединение не установлено", 0), 0u);

    // Trusted, but issued for another name.
    result = HttpGet("https://localhost:" + https_->firstLine() + "/ok", Trusting(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(received.empty());

    result = HttpGet(base_ + "/ok", Trusting(), received);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(received, "secure");
}

TEST_F(TlsTest, NeverRedirectedFromHttpsToHttp) {
    std::string received;
    NetResult result = HttpGet(base_ + "/tossl", Trusting(), received);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(received, "secure");

    result = HttpGet(base_ + "/tohttp", Trusting(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(received, "");

    // Also when the chain began with http and went through https.
    HttpTestServer start([this](const HttpRequest&) {
        return MakeReply(302, "", "Location: " + base_ + "/tohttp\r\n");
    });
    result = HttpGet(start.Url("/"), Trusting(), received);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "redirect from https to http refused");
    EXPECT_TRUE(plain_.Requests().empty());
}

// A form may move from http to https on its host, with its method and body;
// never back.
TEST_F(TlsTest, AFormMovesFromHttpToHttpsOnItsHostOnly) {
    HttpTestServer start([this](const HttpRequest& r) {
        if (r.target == "/back") return MakeReply(301, "", "Location: " + base_ + "/tohttp\r\n");
        return MakeReply(301, "", "Location: " + base_ + "/echo\r\n");
    });
    const std::vector<FormField> form = {{"files", "1a.sql"}, {"key", "k3y", true}};
    std::string response;
    NetResult result = HttpPostForm(start.Url("/"), Trusting(), form, response);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(response, "POST files=1a.sql&key=k3y");

    result = HttpPostForm(start.Url("/back"), Trusting(), form, response);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.redirectRefused);
    EXPECT_EQ(result.redirectTarget, plain_.Url(""));
    EXPECT_TRUE(plain_.Requests().empty());
}

TEST(RedactUrl, StripsUserInfo) {
    const std::pair<std::string, std::string> cases[] = {
        {"ftp://user:pa@ss@host:21/dir/f?q=a@b", "ftp://host:21/dir/f?q=a@b"},
        {"http://user@host/", "http://host/"},
        {"https://host/path@x", "https://host/path@x"},
        {"http://host", "http://host"},
        {"not a url", "not a url"},
        {"http://shop/yml.php?pas=S3cret", "http://shop/yml.php?pas=***"},
        {"http://u:p@shop/yml.php?x=1&PAS=S3cret&y=2#pas=z", "http://shop/yml.php?x=1&PAS=***&y=2#pas=z"},
        {"http://shop/yml.php?pas=", "http://shop/yml.php?pas="},
        {"http://shop/yml.php?compas=1", "http://shop/yml.php?compas=1"},
    };
    for (const auto& [url, redacted] : cases) EXPECT_EQ(RedactUrl(url), redacted) << url;
}

}  // namespace
}  // namespace platform
