/*
 * Checks that settings saved for an interactive run come back unchanged, both to that run and to a
 * scheduled run reading the same file.
 */
#include "kestrel/core/run/run_variant.h"

#include <gtest/gtest.h>

#include "platform/files/profile_ini.h"
#include "tests/support/kestrel/preparation_fixture.h"

namespace kestrel {
namespace {

using testing::PreparationTest;
namespace fs = std::filesystem;

TEST_F(PreparationTest, VariantSettingsRoundTripThroughTheFile) {
    const fs::path file = dir_ / "OrvalisSQLFiles.ini";
    KestrelSettings shown = Valid();
    shown.Variant = "Опт";
    // One changed value for each section: NumTov is kept in Common, WidthBigPict in Resample.
    shown.NumTov = "7";
    shown.WidthBigPict = "640";
    const KestrelSettings loaded = ReloadVariantForRun(file, "Опт", shown);
    EXPECT_EQ(loaded.NumTov, "7");
    EXPECT_EQ(loaded.WidthBigPict, "640");
    EXPECT_EQ(loaded.InputFile, shown.InputFile);
    // Reading the file directly shows that the values reached it, which the returned copy alone
    // can't prove because it starts from the shown values.
    const platform::ProfileIni ini(file);
    const VariantSections sections = SectionsOfVariant("Опт");
    EXPECT_EQ(ini.ReadString(sections.Common, "NumTov", ""), "7");
    EXPECT_EQ(ini.ReadString(sections.Resample, "WidthBigPict", ""), "640");

    // A scheduled run reads its own variant into a copy of its own.
    const KestrelSettings scheduled = ReadVariantForRun(file, SectionSuffix("Опт"));
    EXPECT_EQ(scheduled.NumTov, "7");
    EXPECT_EQ(scheduled.OutFolder, shown.OutFolder);
}

}  // namespace
}  // namespace kestrel
