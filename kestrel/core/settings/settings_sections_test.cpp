/*
 * Checks the section functions against a temporary file and an in-memory document. The listing
 * test takes one path through three states, first missing, then without sections, then filled, so
 * its steps depend on their order. The move test compares values as the reader returns them, then
 * the raw bytes for calls that must change nothing.
 */
#include "kestrel/core/settings/settings_sections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/profile_ini.h"
#include "tests/support/kestrel/settings_text.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using platform::ProfileIni;
using testing::WindowsText;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(SettingsSections, SectionListing) {
    TempDir dir;
    const auto file = dir / "l.ini";
    std::vector<std::string> names = {"untouched"};
    EXPECT_EQ(GetIniSectionNames(file, names), -1);
    EXPECT_EQ(names, std::vector<std::string>{"untouched"});
    EXPECT_FALSE(IniSectionExists(file, "Common_A"));
    // Erasing from a missing file succeeds, since the section is absent afterwards, and must not
    // create the file.
    EXPECT_TRUE(EraseIniSection(file, "Common_A"));
    EXPECT_FALSE(std::filesystem::exists(file));

    WriteFile(file, "; no sections\r\n");
    // Zero, unlike -1, means the file was read, so the old list is replaced by an empty one.
    EXPECT_EQ(GetIniSectionNames(file, names), 0);
    EXPECT_TRUE(names.empty());

    WriteFile(file, WindowsText({"[Common_B]", "Variant=Второй", "[Resample_B]", "[Common]",
                                 "InputFile=x", "[common_A]", "Variant=  Первый ",
                                 "[Common_Blank]", "Variant=  ", "[Schedule_B]", "D1=0"}));
    // Six headers are counted, including Resample_B, which has no keys and which IniSectionExists
    // reports as absent below.
    EXPECT_EQ(GetIniSectionNames(file, names), 6);
    EXPECT_EQ(names, (std::vector<std::string>{"Common_B", "Resample_B", "Common", "common_A",
                                               "Common_Blank", "Schedule_B"}));

    EXPECT_TRUE(IniSectionExists(file, "SCHEDULE_b"));
    EXPECT_FALSE(IniSectionExists(file, "Resample_B"));  // a header without keys
    EXPECT_TRUE(EraseIniSection(file, "schedule_B"));
    EXPECT_FALSE(IniSectionExists(file, "Schedule_B"));
    EXPECT_TRUE(IniSectionExists(file, "Common_B"));
}

TEST(SettingsSections, MoveSectionKeepsValuesAsTheyRead) {
    auto ini = ProfileIni::FromBytes(WindowsText(
        {"[Common]", "A=1", "B= \" padded \" ", "C='quoted'", "[Common_X]", "A=old", "Z=z"}));
    MoveIniSection(ini, "Common", "Common_X");
    EXPECT_FALSE(ini.SectionExists("Common"));
    EXPECT_EQ(ini.ReadString("Common_X", "A"), "1");
    // The stored value has quotes inside outer spaces; the inner spaces survive only if the move
    // quotes the value again.
    EXPECT_EQ(ini.ReadString("Common_X", "B"), " padded ");
    EXPECT_EQ(ini.ReadString("Common_X", "C"), "quoted");
    // Z exists only in the target and must outlive the merge, while A is overwritten by the moved
    // value.
    EXPECT_EQ(ini.ReadString("Common_X", "Z"), "z");
    const std::string before = ini.Bytes();
    MoveIniSection(ini, "common_x", "COMMON_X");  // same section: nothing happens
    MoveIniSection(ini, "Missing", "Other");
    EXPECT_EQ(ini.Bytes(), before);
}

}  // namespace
}  // namespace kestrel
