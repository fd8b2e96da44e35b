// Entry point of the test programs: GoogleTest's, unless the program was
// started again to run one of its unprivileged actions (RunUnprivileged).
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    if (const int code = testsupport::RunActionIfAsked(argc, argv); code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
