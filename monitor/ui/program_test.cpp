#include "monitor/ui/program.h"

#include <gtest/gtest.h>

#include <QLockFile>

#include "tests/support/test_support.h"

namespace monitor {
namespace {

TEST(SingleInstance, SecondStartIsRefusedUntilTheFirstEnds) {
    testsupport::TempDir dir;
    auto first = LockSingleInstance(dir.path(), dir / "data");
    ASSERT_TRUE(first);
    EXPECT_FALSE(LockSingleInstance(dir.path(), dir / "data"));
    // Another data folder is another monitor.
    EXPECT_TRUE(LockSingleInstance(dir.path(), dir / "other"));
    first.reset();
    EXPECT_TRUE(LockSingleInstance(dir.path(), dir / "data"));
}

}  // namespace
}  // namespace monitor
