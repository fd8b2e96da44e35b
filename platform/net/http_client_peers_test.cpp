// The client's FTP side against the test FTP server: upload, commands, login.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/net/http_client.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Only FTP is allowed, so a test that built a web address by mistake would fail at setup. The
// total limit of 60 seconds keeps a hanging server from blocking the run.
NetOptions FtpOptions() {
    NetOptions options;
    options.agent = "OrvalisSQLFiles";
    options.allowHttp = false;
    options.allowHttps = false;
    options.allowFtp = true;
    options.connectTimeoutSeconds = 10;
    options.stallTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 60;
    return options;
}

std::string FtpBase() {
    const peers::Peers& p = peers::Get();
    return "ftp://" + p.ftpHost + ":" + std::to_string(p.ftpPort) + "/";
}

class FtpTransferTest : public testing::Test {
protected:
    // Starts curl once before the tests of the suite; the later calls in the Transfer constructors
    // then find it done.
    static void SetUpTestSuite() { InitNetwork(); }
};

TEST_F(FtpTransferTest, UploadThenDeleteWithACommand) {
    const peers::Peers& p = peers::Get();
    const std::string name = peers::UniqueName("up") + ".sql";
    std::string bytes = "INSERT INTO t VALUES (\"\xCF\xF0\xE8\")\r\n";
    // Adds 20000 bytes that run through all 256 values, zero included, so a transfer that
    // converted text or line ends would change the file and fail the comparison.
    for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i & 0xFF));

    std::size_t sent = 0;
    Transfer upload(FtpBase() + "UserFiles/Files/" + name, FtpOptions());
    upload.SetLogin(p.ftpUser, p.ftpPassword);
    upload.SetUpload(
        [&](char* buffer, std::size_t size) {
            // Gives what fits or what is left. Once sent reaches the full size n is 0, which tells
            // curl that the upload has ended.
            const std::size_t n = std::min(size, bytes.size() - sent);
            std::copy_n(bytes.data() + sent, n, buffer);
            sent += n;
            return n;
        },
        static_cast<std::int64_t>(bytes.size()));
    NetResult result = upload.Perform();
    // Stops the test on failure, as the later steps need the stored file.
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path stored = p.webRoot / "UserFiles" / "Files" / name;
    // Reads the file from the server's folder on disk, so the check does not depend on the client
    // under test.
    EXPECT_TRUE(testsupport::ReadFile(stored) == bytes);

    // Commands run in the login folder, before the URL's path is entered (and
    // listed: the listing goes nowhere).
    Transfer remove(FtpBase(), FtpOptions());
    remove.SetLogin(p.ftpUser, p.ftpPassword);
    remove.AddQuote("DELE /UserFiles/Files/" + name);
    result = remove.Perform();
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(fs::exists(stored));

    // The same command again fails: the server's refusal is reported.
    Transfer again(FtpBase(), FtpOptions());
    again.SetLogin(p.ftpUser, p.ftpPassword);
    again.AddQuote("DELE /UserFiles/Files/" + name);
    result = again.Perform();
    EXPECT_FALSE(result.ok);
    // The login and connection work here, so the code must be that of the refused command and not
    // a login or network error.
    EXPECT_EQ(result.code, CURLE_QUOTE_ERROR);
}

TEST_F(FtpTransferTest, WrongLoginIsReportedWithoutThePassword) {
    const peers::Peers& p = peers::Get();
    std::string received;
    Transfer transfer(FtpBase(), FtpOptions());
    // Any text that is unlikely to occur in a message by chance will do; the search below looks
    // for exactly this one.
    transfer.SetLogin(p.ftpUser, "Wr0ngSecretPw");
    transfer.SetBodySink([&](std::string_view bytes) {
        received.append(bytes);
        return true;
    });
    const NetResult result = transfer.Perform();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, CURLE_LOGIN_DENIED);
    EXPECT_EQ(result.error.find("Wr0ngSecretPw"), std::string::npos) << result.error;

    // The peers' own URL carries the password; a failure must not show it.
    const NetResult missing = HttpGet(p.FtpUrl() + peers::UniqueName("none"), FtpOptions(), received);
    // Here the password comes in through the URL, not SetLogin, so this covers the secrets that
    // the constructor collects. The unique name makes sure that no such file exists.
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error.find(p.ftpPassword), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace platform
