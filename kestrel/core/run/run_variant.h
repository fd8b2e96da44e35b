// The variant's settings as a run takes them from the settings file.
#pragma once

#include <filesystem>
#include <string_view>

#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace kestrel {

// The variant's settings for an interactive run: the values the window shows
// are written to the variant's "Common_" and "Resample_" sections and read
// back. Throws std::runtime_error when the settings file cannot be written.
KestrelSettings ReloadVariantForRun(const std::filesystem::path& settingsFile, std::string_view variantName,
                                    const KestrelSettings& values,
                                    const platform::Clock& clock = platform::SystemClock::Instance());
// For a scheduled run: the sections of the given suffix read into a copy of
// the defaults, leaving the settings the window shows alone.
KestrelSettings ReadVariantForRun(const std::filesystem::path& settingsFile, std::string_view sectionSuffix,
                                  const platform::Clock& clock = platform::SystemClock::Instance());

}  // namespace kestrel
