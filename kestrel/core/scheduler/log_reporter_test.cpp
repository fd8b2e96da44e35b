/*
 * Checks the reporter on a real log file under a fixed clock, including that a stop requested on
 * the run's handle reaches it.
 */
#include "kestrel/core/scheduler/log_reporter.h"

#include <gtest/gtest.h>

#include "kestrel/core/run/run_control.h"
#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

TEST(LogReporterTest, WritesLinesAndStopsWhenTold) {
    TempDir dir;
    RunLog log(dir / "SQLFiles.log");
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    auto reporter = std::make_shared<LogReporter>(log, clock);
    RunControl control(PreparedRun{}, reporter, RunControl::Borrowed(clock));
    log.Line("a");
    reporter->CatalogueProblems("ошибка");
    EXPECT_FALSE(reporter->CatalogueAllowed());
    EXPECT_FALSE(reporter->ShouldStop());
    control.RequestStop();
    EXPECT_TRUE(reporter->ShouldStop());
    // Line writes "a" bare, while the reported text gets the clock's time, with no leading zero in
    // the hour.
    EXPECT_EQ(platform::FromCp1251(ReadFile(log.File())), "a\r\n05.03.2024 7:05:09  ошибка\r\n");
}

}  // namespace
}  // namespace kestrel
