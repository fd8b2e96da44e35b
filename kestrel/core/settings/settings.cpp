/*
 * Supplies the clock-dependent defaults and maps between variant names, section names and section
 * kinds. SectionsOfVariant builds the names whose prefixes SectionKindOf recognises, so a prefix
 * must change in both.
 */
#include "kestrel/core/settings/settings.h"

#include "platform/text/text.h"

namespace kestrel {

KestrelSettings DefaultSettings(const platform::Clock& clock) {
    KestrelSettings s;
    // The clock is read once, so the time and the date cannot fall on different sides of midnight.
    const platform::DateTime now = clock.Now();
    s.TimeSet = now;
    s.DateSet = now.DatePart();
    return s;
}

SectionKind SectionKindOf(std::string_view sectionName) {
    // Eight characters is the length of "resample" and "schedule", so the suffix drops out of the
    // comparison. A shorter name is taken whole; the bare "Common" still passes the six-character
    // test.
    const std::string lower = platform::AsciiLower(sectionName.substr(0, 8));
    if (lower.size() >= 6 && lower.compare(0, 6, "common") == 0) return SectionKind::Common;
    if (lower == "resample") return SectionKind::Resample;
    if (lower == "schedule") return SectionKind::Schedule;
    return SectionKind::None;
}

VariantSections SectionsOfVariant(std::string_view variantName) {
    const std::string suffix = SectionSuffix(variantName);
    return {"Common_" + suffix, "Resample_" + suffix, "Schedule_" + suffix};
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder) {
    return dataFolder / kSettingsFileName;
}

}  // namespace kestrel
