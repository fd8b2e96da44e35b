#include "tests/support/golden.h"

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

namespace fs = std::filesystem;

bool RegeneratingGolden() {
    const char* value = std::getenv("KIT_REGENERATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

void RegenerateGoldenFile(const fs::path& golden, std::string_view bytes) {
    if (!RegeneratingGolden()) return;
    fs::create_directories(golden.parent_path());
    WriteFile(golden, bytes);
}

void RegenerateGoldenFolder(const fs::path& golden, const fs::path& produced) {
    if (!RegeneratingGolden()) return;
    fs::remove_all(golden);
    fs::create_directories(golden.parent_path());
    fs::copy(produced, golden, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

}  // namespace testsupport
