/*
 * Checks which texts ToInteger accepts and the exact message for those it refuses.
 */
#include "kestrel/core/readers/price_list_rows.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ToInteger, AsTheClassLibraryConverts) {
    EXPECT_EQ(ToInteger("7"), 7);
    EXPECT_EQ(ToInteger(" -3 "), -3);
    EXPECT_EQ(ToInteger("+12"), 12);
    for (const char* bad : {"", " ", "abc", "1.5", "7a", "99999999999"}) {
        try {
            ToInteger(bad);
            ADD_FAILURE() << bad;
        } catch (const PriceListError& e) {
            EXPECT_EQ(e.kind(), PriceListError::Kind::NotAnInteger);
            // The message quotes the text untrimmed, so a single blank appears between the
            // quotation marks.
            EXPECT_EQ(std::string(e.what()), "«" + std::string(bad) + "» не является целым числом!");
        }
    }
}

}  // namespace
}  // namespace kestrel
