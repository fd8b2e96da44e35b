#include "platform/text/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Every length a copy takes its own way for, at every offset of a buffer
// whose bytes around the copy must stay.
TEST(TextBuffer, CopyBytesCopiesExactlyTheBytesAsked) {
    std::string source;
    for (int i = 0; i < 100; ++i) source += static_cast<char>('a' + i % 26);
    for (std::size_t n = 0; n <= 70; ++n) {
        for (std::size_t at = 0; at < 8; ++at) {
            std::string out(100, '#');
            char* end = CopyBytes(out.data() + at, source.data() + 3, n);
            ASSERT_EQ(end, out.data() + at + n);
            ASSERT_EQ(out.substr(0, at), std::string(at, '#')) << n << " at " << at;
            ASSERT_EQ(out.substr(at, n), source.substr(3, n)) << n << " at " << at;
            ASSERT_EQ(out.substr(at + n), std::string(100 - at - n, '#')) << n << " at " << at;
        }
    }
}

TEST(TextBuffer, GrowsKeepingTheText) {
    TextBuffer text;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string piece(static_cast<std::size_t>(i % 40), static_cast<char>('A' + i % 26));
        text.Append(piece);
        expected += piece;
    }
    EXPECT_EQ(text.View(), expected);
    text.Truncate(10);
    EXPECT_EQ(text.View(), expected.substr(0, 10));
    text.Clear();
    EXPECT_EQ(text.Size(), 0u);
}

}  // namespace
}  // namespace platform
