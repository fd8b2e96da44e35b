/*
 * Runs the log against real files in a temporary folder: bytes and line ends, a failing write,
 * concurrent appends and the size limit. Test texts are encoded, or the file decoded, before the
 * two are compared, since the file is in Windows-1251.
 */
#include "kestrel/core/stage/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

TEST(RunLogTest, CreatesThenAppendsWholeLinesInTheCodePage) {
    TempDir dir;
    RunLog log(dir / "SQLFiles.log");
    ASSERT_TRUE(log.Append("05.03.2024 7:05:09  Начало формирования sql-файлов [Основной]"));
    struct stat st {};
    ASSERT_EQ(::stat(log.File().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An empty line still gets its CR LF, and a CR inside a line is kept as it is.
    ASSERT_TRUE(log.Append(""));
    ASSERT_TRUE(log.Append("\rx"));
    EXPECT_EQ(ReadFile(log.File()),
              platform::ToCp1251("05.03.2024 7:05:09  Начало формирования sql-файлов [Основной]") + "\r\n\r\n\rx\r\n");
    EXPECT_EQ(log.Failures(), 0);
}

TEST(RunLogTest, AFileThatCannotBeWrittenIsReportedNotThrown) {
    TempDir dir;
    // Opening a directory for writing fails even for root, so the outcome does not depend on who
    // runs the test.
    fs::create_directories(dir / "SQLFiles.log");  // a folder where the file should be
    RunLog log(dir / "SQLFiles.log");
    std::string error;
    EXPECT_FALSE(log.Append("line", &error));
    EXPECT_NE(error.find("SQLFiles.log"), std::string::npos) << error;
    EXPECT_EQ(log.Failures(), 1);
}

TEST(RunLogTest, LinesFromSeveralThreadsNeverMix) {
    TempDir dir;
    RunLog log(dir / "SQLFiles.log");
    constexpr int kThreads = 6;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            // Long lines, so that a write split in two would show.
            const std::string body(300 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log.Append("поток " + std::to_string(t) + " строка " + std::to_string(i) + " " + body);
        });
    for (std::thread& t : threads) t.join();

    const std::string text = platform::FromCp1251(ReadFile(log.File()));
    // Group 4 is the body's first letter and \4* demands the same letter up to the end, so text of
    // another thread spliced into the body breaks the match.
    const std::regex shape("поток (\\d) строка (\\d+) (([a-z])\\4*)");
    std::set<std::pair<int, int>> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "the last line lacks its CR LF";
        const std::string line = text.substr(pos, end - pos);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line.substr(0, 80);
        const int t = std::stoi(m[1]);
        // Catches a body cut short, which the pattern alone would accept: thread 2 must show 300 +
        // 2 * 50 = 400 letters.
        EXPECT_EQ(m[3].length(), 300 + t * 50);
        seen.insert({t, std::stoi(m[2])});
        pos = end + 2;
    }
    // 6 * 400 = 2400 distinct pairs of thread and line number, so no line was lost.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(RunLogTest, TrimLogFileDeletesOnlyAFileAboveTheLimit) {
    TempDir dir;
    const fs::path log = dir / "SQLFiles.log";
    // Exactly 3000 * 1024 bytes, the largest size that is kept.
    testsupport::WriteFile(log, std::string(3072000, 'x'));
    EXPECT_FALSE(TrimLogFile(log));
    EXPECT_TRUE(fs::exists(log));
    testsupport::WriteFile(log, std::string(3072001, 'x'));
    EXPECT_TRUE(TrimLogFile(log));
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(TrimLogFile(log));
    EXPECT_FALSE(TrimLogFile({}));
}

}  // namespace
}  // namespace kestrel
