/*
 * Runs the name cleaning over a table of raw and expected picture folder names.
 */
#include "kestrel/core/stage/run_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrel {
namespace {

TEST(PictFolderName, SlashesGoDotsAndBlanksGiveImages) {
    // "./." loses its slash first and is left as "..", so it passes only if the dot check follows
    // the removal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Image01", "Image01"}, {" a/b\\c ", "abc"}, {"", "Images"},   {"  ", "Images"},
        {"//\\", "Images"},     {"..", "Images"},    {"./.", "Images"}, {"a.b", "a.b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NormalisePictFolderName(in), out) << in;
}

}  // namespace
}  // namespace kestrel
