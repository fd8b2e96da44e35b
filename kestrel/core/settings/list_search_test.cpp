/*
 * Runs one table of searches over rows of unequal length and compares the returned index.
 */
#include "kestrel/core/settings/list_search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kestrel {
namespace {


TEST(ListSearch, FindListItem) {
    const std::vector<std::vector<std::string>> items = {
        {"Первый", "Osnovnoy", "12:00"},
        {"Второй", ""},
        {"Третий", "SKLAD"},
        {"Короткий"},
    };
    // Each case is text, column, expected index. Column 5 lies past the end of every row, and
    // "Osnovnoy " keeps its trailing space in the comparison, so both give -1.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"osnovnoy", 1, 0}, {"Sklad", 1, 2},   {"ПЕРВЫЙ", 0, 0}, {"второй", 0, 1},
        {"12:00", 2, 0},    {"Нет", 0, -1},    {"  ", 1, -1},    {"", 1, -1},
        {"Sklad", 0, -1},   {"Osnovnoy", 5, -1}, {"Osnovnoy ", 1, -1},
    };
    for (const auto& [text, column, index] : cases)
        EXPECT_EQ(FindListItem(items, text, column), index) << text << " column " << column;
}

}  // namespace
}  // namespace kestrel
