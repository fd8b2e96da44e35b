/*
 * Checks how section names are classified and built, and that the default settings take their
 * moment from the clock passed in. A fixed test clock makes the expected time and date exact.
 */
#include "kestrel/core/settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/kestrel/settings_text.h"

namespace kestrel {
namespace {

using platform::MakeDate;
using testing::At;
using testing::TestClock;

// A kind is recognised by its bare word at the start of the name in any letter case, with no
// underscore needed. So "commonwealth" counts as Common, while "Commo", one letter short, is None.
TEST(Settings, SectionKindByPrefix) {
    const std::vector<std::pair<std::string, SectionKind>> cases = {
        {"Common_Osnovnoy", SectionKind::Common},  {"COMMON_Osnovnoy", SectionKind::Common},
        {"Common", SectionKind::Common},           {"commonwealth", SectionKind::Common},
        {"Resample_X", SectionKind::Resample},     {"RESAMPLE", SectionKind::Resample},
        {"Schedule_X", SectionKind::Schedule},     {"schedulE", SectionKind::Schedule},
        {"Commo", SectionKind::None},              {"Resampl", SectionKind::None},
        {"variant", SectionKind::None},            {"Tasks", SectionKind::None},
        {"", SectionKind::None},                   {"Общие", SectionKind::None},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(SectionKindOf(name), kind) << name;

    // The suffix is the name transliterated to Latin letters with its spaces dropped, and all
    // three sections share it.
    const VariantSections sec = SectionsOfVariant("Мой вариант 2");
    EXPECT_EQ(sec.Common, "Common_Moyvariant2");
    EXPECT_EQ(sec.Resample, "Resample_Moyvariant2");
    EXPECT_EQ(sec.Schedule, "Schedule_Moyvariant2");
}

TEST(Settings, DefaultsTakeTheTimeAndDateFromTheClock) {
    const KestrelSettings s = DefaultSettings(TestClock());
    EXPECT_EQ(s.TimeSet, At(2026, 12, 17, 9, 5, 7));
    // DateSet holds the calendar day alone, without the 9:05:07 that TimeSet carries.
    EXPECT_EQ(s.DateSet, MakeDate(2026, 12, 17));
    EXPECT_EQ(SettingsFilePath("/data/kestrel"), std::filesystem::path("/data/kestrel/OrvalisSQLFiles.ini"));
}

}  // namespace
}  // namespace kestrel
