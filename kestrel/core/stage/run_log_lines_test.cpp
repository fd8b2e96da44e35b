/*
 * Compares whole log lines with literals, which a fixed clock makes possible.
 */
#include "kestrel/core/stage/run_log_lines.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(RunLogLines, DateTimeThenTextWithALoneCrInFrontWhenAsked) {
    // The second is a single digit to show the padding: 1 must come out as 01.
    const platform::FixedClock clock(platform::DateTime{2024, 12, 31, 23, 59, 1});
    EXPECT_EQ(LogLine(clock, RunStartText("Опт")), "31.12.2024 23:59:01  Начало формирования sql-файлов [Опт]");
    EXPECT_EQ(LogLine(clock, RunEndText("Опт"), true), "\r31.12.2024 23:59:01  Окончание формирования sql-файлов [Опт]");
    EXPECT_EQ(LogLine(clock, kLogSeparator), "31.12.2024 23:59:01  =================================================");
}

}  // namespace
}  // namespace kestrel
