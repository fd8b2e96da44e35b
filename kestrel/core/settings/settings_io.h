// Reading and writing the sections of the settings file. Values move in
// fixed directions: a "Common_" or "Schedule_" section is written from what
// the main window shows, a "Resample_" section from the settings; the window
// fills a KestrelSettings from its controls and passes it in, so none of this
// needs a widget.
//
// Every routine that takes a file path opens the file for the duration of the
// call; the forms that take a platform::ProfileIni work on a document in
// memory and leave saving to the caller (several sections in one rewrite).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace platform {
class ProfileIni;
}

namespace kestrel {

// ---- Reading ------------------------------------------------------------

// The settings file for reading; a file that cannot be read is an empty
// document, as if it were missing.
platform::ProfileIni OpenSettingsFile(const std::filesystem::path& file);

// Reads one section into the settings: every key of its kind, a missing key
// or a value that does not parse giving the key's default (a missing section
// or file reads as all defaults). Only the members of that section's kind
// change. A name of no known kind changes nothing. Returns the kind read.
// A file that cannot be read counts as missing.
SectionKind ReadIniSection(const std::filesystem::path& file, std::string_view section,
                           KestrelSettings& settings,
                           const platform::Clock& clock = platform::SystemClock::Instance());
SectionKind ReadIniSection(const platform::ProfileIni& ini, std::string_view section,
                           KestrelSettings& settings,
                           const platform::Clock& clock = platform::SystemClock::Instance());

// The variant list: for each section whose name begins with "common" (any
// case, the older "Common" included), in file order, its Variant value as read
// when it is not blank. Empty for a missing file.
std::vector<std::string> ReadVariantList(const std::filesystem::path& file);
std::vector<std::string> ReadVariantList(const platform::ProfileIni& ini);

// ---- Writing ------------------------------------------------------------
// values: for a "Common_" or "Schedule_" section what the window shows (the
// window copies its controls into a KestrelSettings; its Variant member holds
// the selected entry of the variant list, empty when none is selected); for a
// "Resample_" section the settings.
//
// "Common_": Variant gets variantName when it is not empty, else
// values.Variant when that is not empty, else "Основной"; then the other keys
// in the file's order, the correspondence keys last. Keys are written in the
// order of their tables; a key already in the file keeps its place, and a key
// whose stored text already says the same (for the passwords: decodes to the
// same password) is left untouched, so its bytes stay as they were.
//
// The path forms write the whole section in one rewrite and return false when
// the file could not be written (or the section name cannot be stored), with
// the reason in *error; the file then keeps its old contents. A name of no
// known kind writes nothing and returns true.
bool WriteIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values,
                     std::string* error = nullptr);
// In memory only; throws std::invalid_argument for a name the file cannot hold.
void WriteIniSection(platform::ProfileIni& ini, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values);

// One value: an integer as a decimal number, a date-time as the file's
// date-time text, a boolean as "1"/"0", a text unchanged.
using IniValue = std::variant<int, platform::DateTime, bool, std::string>;
bool WriteIniValue(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, const IniValue& value, std::string* error = nullptr);
void WriteIniValue(platform::ProfileIni& ini, std::string_view section, std::string_view key,
                   const IniValue& value);

}  // namespace kestrel
