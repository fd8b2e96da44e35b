// Downloads from the test store's PHP and FTP servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/download.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kAgent = "OrvalisSQLFiles";

// A file in the web root for the length of a test.
class ServedFile {
public:
    ServedFile(const std::string& extension, const std::string& bytes)
        : name_(peers::UniqueName("dl") + extension), path_(peers::Get().webRoot / name_) {
        WriteFile(path_, bytes);
    }
    // Uses the error_code form of remove, since an exception leaving a destructor would end the
    // program; a file already gone is no error.
    ~ServedFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const std::string& name() const { return name_; }

private:
    // Must stay declared before path_, whose initialiser reads it: members are built in
    // declaration order.
    std::string name_;
    fs::path path_;
};

class DownloadPeersTest : public testing::Test {
protected:
    static void SetUpTestSuite() { platform::InitNetwork(); }
    TempDir dir;
};

// Builds 300004 bytes. The i >> 8 term shifts the pattern by one in each block of 256 (i = 0 gives
// 0, i = 256 gives 1), so a lost or swapped block shows up. Each full block holds every byte
// value, including NUL, CR and LF, which a text-mode transfer could alter.
std::string Picture() {
    std::string bytes = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 131 + (i >> 8)) & 0xFF));
    return bytes;
}

TEST_F(DownloadPeersTest, BodyIsByteExactOverHttpAndFtp) {
    const std::string bytes = Picture();
    const ServedFile served(".bin", bytes);
    ASSERT_TRUE(DownloadUrlToFile(peers::Get().phpUrl + served.name(), dir / "http.bin", kAgent));
    EXPECT_TRUE(ReadFile(dir / "http.bin") == bytes);

    ASSERT_TRUE(DownloadUrlToFile(peers::Get().FtpUrl() + served.name(), dir / "ftp.bin", kAgent));
    EXPECT_TRUE(ReadFile(dir / "ftp.bin") == bytes);
}

TEST_F(DownloadPeersTest, ScriptOutputAndAgentArrive) {
    // Windows-1251 text from a script, and the agent string the script saw.
    const ServedFile script(".php",
                            "<?php header('Content-Type: text/plain; charset=windows-1251');\n"
                            "echo \"\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2|\", $_SERVER['HTTP_USER_AGENT'];\n");
    ASSERT_TRUE(DownloadUrlToFile(peers::Get().phpUrl + script.name() + "?a=1", dir / "out.txt", kAgent));
    // The six Cyrillic letters must stay six bytes; converted to UTF-8 they would take twelve.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "\xCF\xF0\xE8\xE2\xE5\xF2|OrvalisSQLFiles");
}

TEST_F(DownloadPeersTest, ErrorPagesAreSaved) {
    const ServedFile script(".php", "<?php http_response_code(404); echo 'custom missing page';");
    ASSERT_TRUE(DownloadUrlToFile(peers::Get().phpUrl + script.name(), dir / "404.html", kAgent));
    EXPECT_EQ(ReadFile(dir / "404.html"), "custom missing page");

    // The server's own page for a file that is not there.
    ASSERT_TRUE(DownloadUrlToFile(peers::Get().phpUrl + peers::UniqueName("none") + ".xml", dir / "none.html",
                                  kAgent));
    EXPECT_TRUE(fs::exists(dir / "none.html"));
    EXPECT_NE(ReadFile(dir / "none.html").find("Not Found"), std::string::npos);
}

TEST_F(DownloadPeersTest, MissingFtpFileAnswersFalseWithoutAFile) {
    // Unlike a missing HTTP page, a missing FTP file has no body to save, so nothing reaches the
    // sink and no file is created.
    EXPECT_FALSE(DownloadUrlToFile(peers::Get().FtpUrl() + peers::UniqueName("none") + ".xml",
                                   dir / "none.xml", kAgent));
    EXPECT_FALSE(fs::exists(dir / "none.xml"));
}

}  // namespace
}  // namespace common
