/*
 * Checks what DownloadUrlToFile answers and what it leaves on disk, using small HTTP servers run
 * by the tests themselves. Each server is built from a handler that turns a request into a reply,
 * so a test can choose the status, the body or a shortened reply. The state of the target file
 * afterwards shows whether it was opened, kept or discarded. The network layer is initialised once
 * for the suite, before the first transfer.
 */
#include "common/download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpTestServer;
using testsupport::MakeReply;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kAgent = "OrvalisSQLFiles";

class DownloadTest : public testing::Test {
protected:
    static void SetUpTestSuite() { platform::InitNetwork(); }
    TempDir dir;
};

// 31 is odd, so the pattern runs through all 256 byte values before it repeats: 7, 38, 69 and so
// on.
std::string Bytes(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body.push_back(static_cast<char>((i * 31 + 7) & 0xFF));
    return body;
}

TEST_F(DownloadTest, BodyIsSavedExactlyAndReplacesAnOldFile) {
    // Declared before the server, whose handler keeps a reference to it.
    const std::string body = Bytes(70000);
    HttpTestServer server([&](const HttpRequest&) { return MakeReply(200, body); });
    WriteFile(dir / "out.bin", std::string(100000, 'o'));  // longer than the new body
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/pic.jpg"), dir / "out.bin", kAgent));
    EXPECT_EQ(ReadFile(dir / "out.bin"), body);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), kAgent);
    EXPECT_EQ(server.Requests()[0].Header("Cache-Control"), "no-cache");
}

TEST_F(DownloadTest, ErrorPagesAndEmptyBodiesCountAsSuccess) {
    struct Case {
        int status;
        std::string body;
    };
    // With an empty body no byte arrives to open the file, so it comes from the Open call made
    // after the transfer.
    for (const Case& c : {Case{404, "<html>Not found</html>"}, Case{500, "oops"}, Case{200, ""}, Case{204, ""}}) {
        HttpTestServer server([&](const HttpRequest&) { return MakeReply(c.status, c.body); });
        const fs::path file = dir / ("page" + std::to_string(c.status));
        EXPECT_TRUE(DownloadUrlToFile(server.Url("/x"), file, kAgent)) << c.status;
        ASSERT_TRUE(fs::exists(file)) << c.status;
        EXPECT_EQ(ReadFile(file), c.body);
    }
}

TEST_F(DownloadTest, UrlThatDoesNotOpenLeavesTheFileAlone) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/x";
    for (const std::string& url : {closed, std::string("file:///etc/hostname"), std::string("not a url"),
                                   std::string("gopher://127.0.0.1/")}) {
        EXPECT_FALSE(DownloadUrlToFile(url, dir / "new.txt", kAgent)) << url;
        EXPECT_FALSE(fs::exists(dir / "new.txt")) << url;

        WriteFile(dir / "old.txt", "old content");
        EXPECT_FALSE(DownloadUrlToFile(url, dir / "old.txt", kAgent)) << url;
        EXPECT_EQ(ReadFile(dir / "old.txt"), "old content") << url;
    }
}

TEST_F(DownloadTest, TransferCutAfterTheHeadersAnswersFalseAndLeavesNoFile) {
    // 1000 bytes promised, 400 sent, then the connection closes.
    HttpTestServer server([](const HttpRequest&) {
        HttpReply reply = MakeReply(200, std::string(1000, 'x'));
        // The 400 bytes that arrive have already created the file, so Discard has something to
        // remove.
        reply.bytes.resize(reply.bytes.size() - 600);
        return reply;
    });
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/big"), dir / "cut.bin", kAgent));
    EXPECT_FALSE(fs::exists(dir / "cut.bin"));

    // Cut before the first body byte: an old file is not touched.
    HttpTestServer headersOnly([](const HttpRequest&) {
        HttpReply reply = MakeReply(200, std::string(1000, 'x'));
        // Takes off the whole body and leaves the headers, so the file is never opened and Discard
        // has nothing of its own to remove.
        reply.bytes.resize(reply.bytes.size() - 1000);
        return reply;
    });
    WriteFile(dir / "old.bin", "old");
    EXPECT_FALSE(DownloadUrlToFile(headersOnly.Url("/big"), dir / "old.bin", kAgent));
    EXPECT_EQ(ReadFile(dir / "old.bin"), "old");
}

TEST_F(DownloadTest, RedirectIsFollowed) {
    HttpTestServer server([](const HttpRequest& request) {
        // The redirect has a body too; "moved" must not end up in the saved file.
        if (request.target == "/old") return MakeReply(302, "moved", "Location: /new\r\n");
        return MakeReply(200, "the catalogue");
    });
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/old"), dir / "cat.xml", kAgent));
    EXPECT_EQ(ReadFile(dir / "cat.xml"), "the catalogue");
}

TEST_F(DownloadTest, LocalFileErrorsAreRaised) {
    HttpTestServer server([](const HttpRequest&) { return MakeReply(200, "body"); });
    // A missing folder, and a folder in place of the file.
    EXPECT_THROW(DownloadUrlToFile(server.Url("/"), dir / "missing" / "f.txt", kAgent),
                 fs::filesystem_error);
    // Creation fails here, so created_ stays false and Discard leaves the folder alone;
    // std::filesystem::remove would delete an empty one.
    fs::create_directories(dir / "folder");
    try {
        DownloadUrlToFile(server.Url("/"), dir / "folder", kAgent);
        ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir / "folder");
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
    }
    // An empty body still has to create its file.
    HttpTestServer empty([](const HttpRequest&) { return MakeReply(200, ""); });
    EXPECT_THROW(DownloadUrlToFile(empty.Url("/"), dir / "missing" / "e.txt", kAgent), fs::filesystem_error);
}

TEST_F(DownloadTest, WriteFailureRaisesAndRemovesThePartialFile) {
    // A file-size limit makes the writes fail part way (EFBIG instead of the signal).
    HttpTestServer server([](const HttpRequest&) { return MakeReply(200, Bytes(200000)); });
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process, so it must be ignored before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered: without privileges, a lowered hard limit could not be raised
    // again. The 200000-byte body is well past it.
    limited.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Checked only after the limit is restored, since the limit covers every regular file the
    // process writes.
    bool raised = false;
    try {
        DownloadUrlToFile(server.Url("/"), dir / "big.bin", kAgent);
    } catch (const fs::filesystem_error& error) {
        raised = true;
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Comes after the limit is lifted, so no write can meet it with the default action back in
    // force.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

}  // namespace
}  // namespace common
