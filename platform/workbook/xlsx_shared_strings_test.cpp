#include "platform/workbook/xlsx_shared_strings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::workbook_detail::SharedStrings;

// In memory and moved to a temporary file, strings read back the same, in
// the table's order and at random (across the file's read windows).
TEST(XlsxSharedStrings, SameStringsInMemoryAndInTheTemporaryFile) {
    std::vector<std::string> strings;
    for (int i = 0; i < 30000; ++i) {
        // Empty, short and (every 97th) long strings, whose lengths need more
        // than a byte.
        strings.push_back(i % 7 == 0 ? "" : "строка " + std::to_string(i) + std::string(i % 97 == 1 ? 250 + i % 5000 : i % 50, 'x'));
    }
    for (const std::size_t bound : {std::size_t{64} << 20, std::size_t{1}, std::size_t{100000}}) {
        SharedStrings table(bound);
        for (const auto& s : strings) ASSERT_TRUE(table.Add(s));
        ASSERT_TRUE(table.Finish());
        EXPECT_EQ(table.InMemory(), bound == (std::size_t{64} << 20)) << bound;
        ASSERT_EQ(table.size(), strings.size());
        std::string out;
        for (std::size_t i = 0; i < strings.size(); ++i) {
            ASSERT_TRUE(table.Get(i, out));
            ASSERT_EQ(out, strings[i]) << i;
        }
        std::mt19937 random(7);
        for (int k = 0; k < 20000; ++k) {
            const std::size_t i = random() % strings.size();
            ASSERT_TRUE(table.Get(i, out));
            ASSERT_EQ(out, strings[i]) << i;
        }
    }
}

}  // namespace
