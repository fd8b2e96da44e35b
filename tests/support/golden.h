// Golden files: the expected outputs committed under the testdata folders.
// Running the tests with KIT_REGENERATE_GOLDEN=1 in the environment writes what
// the code gives over them before the comparison (which then passes); look the
// change over (git diff) before committing it. The one switch for every golden
// test.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

// True when KIT_REGENERATE_GOLDEN=1.
bool RegeneratingGolden();

// When regenerating: the golden file gets `bytes`.
void RegenerateGoldenFile(const std::filesystem::path& golden, std::string_view bytes);

// When regenerating: the golden folder becomes a copy of `produced` (what was
// there before goes).
void RegenerateGoldenFolder(const std::filesystem::path& golden, const std::filesystem::path& produced);

}  // namespace testsupport
