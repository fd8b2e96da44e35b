#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_support.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Sets or clears the switch for one test and puts it back after.
class Switch {
public:
    explicit Switch(const char* value) {
        if (const char* old = std::getenv("KIT_REGENERATE_GOLDEN")) old_ = old;
        if (value) ::setenv("KIT_REGENERATE_GOLDEN", value, 1);
        else ::unsetenv("KIT_REGENERATE_GOLDEN");
    }
    ~Switch() {
        if (old_.empty()) ::unsetenv("KIT_REGENERATE_GOLDEN");
        else ::setenv("KIT_REGENERATE_GOLDEN", old_.c_str(), 1);
    }

private:
    std::string old_;
};

TEST(Golden, OnlyTheSwitchRewritesGoldenFiles) {
    for (const char* value : {static_cast<const char*>(nullptr), "0", "", "1"}) {
        SCOPED_TRACE(value ? value : "unset");
        const bool on = value && std::string(value) == "1";
        Switch s(value);
        EXPECT_EQ(RegeneratingGolden(), on);
        TempDir dir;
        WriteFile(dir / "golden.sql", "old");
        fs::create_directories(dir / "golden" / "stale");
        fs::create_directories(dir / "out" / "sub");
        WriteFile(dir / "out" / "sub" / "a.sql", "new a");
        RegenerateGoldenFile(dir / "golden.sql", "new");
        RegenerateGoldenFolder(dir / "golden", dir / "out");
        EXPECT_EQ(ReadFile(dir / "golden.sql"), on ? "new" : "old");
        EXPECT_EQ(fs::exists(dir / "golden" / "stale"), !on);
        EXPECT_EQ(fs::exists(dir / "golden" / "sub" / "a.sql"), on);
    }
}

}  // namespace
}  // namespace testsupport
