/*
 * Passes a variant's settings through the ini file on their way to a run. The interactive path
 * saves the shown values first and then reads them back, while the scheduled path only reads.
 */
#include "kestrel/core/run/run_variant.h"
#include "kestrel/core/settings/settings_io.h"

#include <string>

#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

KestrelSettings ReloadVariantForRun(const fs::path& settingsFile, std::string_view variantName,
                                    const KestrelSettings& values, const platform::Clock& clock) {
    const VariantSections sections = SectionsOfVariant(platform::Trim(variantName));
    {
        // The block ends the writing object before the file is opened again, so the second one
        // starts from what was saved.
        platform::ProfileIni ini(settingsFile);
        WriteIniSection(ini, sections.Common, variantName, values);
        WriteIniSection(ini, sections.Resample, variantName, values);
        ini.Save();
    }
    // A field that neither section sets keeps its shown value.
    KestrelSettings settings = values;
    const platform::ProfileIni ini(settingsFile);
    ReadIniSection(ini, sections.Common, settings, clock);
    ReadIniSection(ini, sections.Resample, settings, clock);
    return settings;
}

KestrelSettings ReadVariantForRun(const fs::path& settingsFile, std::string_view sectionSuffix,
                                  const platform::Clock& clock) {
    // Here such a field keeps its default instead.
    KestrelSettings settings = DefaultSettings(clock);
    const platform::ProfileIni ini(settingsFile);
    ReadIniSection(ini, "Common_" + std::string(sectionSuffix), settings, clock);
    ReadIniSection(ini, "Resample_" + std::string(sectionSuffix), settings, clock);
    return settings;
}

}  // namespace kestrel
