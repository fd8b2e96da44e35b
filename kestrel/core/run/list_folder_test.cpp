/*
 * Checks the order of a listing with mixed case and two alphabets, and the empty result for a
 * missing folder.
 */
#include "kestrel/core/run/list_folder.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ListFolder, NamesOfFilesAndFoldersSortedWithoutCase) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "b.jpg", "x");
    testsupport::WriteFile(dir / "A_big.jpg", "x");
    // By code point "Я" comes before "а", so this pair ends up in the expected order only when
    // case is ignored for Cyrillic too.
    testsupport::WriteFile(dir / "Яблоко.jpg", "x");
    testsupport::WriteFile(dir / "абрикос.jpg", "x");
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"A_big.jpg", "b.jpg", "sub", "абрикос.jpg", "Яблоко.jpg"}));
    EXPECT_TRUE(ListFolder(dir / "missing").empty());
}

}  // namespace
}  // namespace kestrel
