#include "kestrel/core/scheduler/log_reporter.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

TEST(LogReporterTest, WritesLinesAndStopsWhenTold) {
    TempDir dir;
    RunLog log(dir / "SQLFiles.log");
    std::atomic<bool> stop{false};
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    LogReporter reporter(log, stop, clock);
    reporter.Log("a");
    reporter.Error("ошибка", "Error");
    EXPECT_FALSE(reporter.Ask("?", "Kestrel"));
    EXPECT_FALSE(reporter.ShouldStop());
    stop = true;
    EXPECT_TRUE(reporter.ShouldStop());
    EXPECT_EQ(platform::FromCp1251(ReadFile(log.File())), "a\r\n05.03.2024 7:05:09  ошибка\r\n");
}

}  // namespace
}  // namespace kestrel
