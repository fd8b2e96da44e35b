/*
 * Reads and edits whole sections of an INI file through ProfileIni. The three functions that take
 * a path open the file afresh on each call and turn exceptions into a return value, while
 * MoveIniSection works on a document the caller has open and leaves saving to the caller.
 */
#include "kestrel/core/settings/settings_sections.h"

#include <exception>

#include "common/error_text.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace kestrel {

using platform::ProfileIni;

int GetIniSectionNames(const std::filesystem::path& file, std::vector<std::string>& names) {
    try {
        ProfileIni ini(file);
        if (!ini.FileExisted()) return -1;
        // Assigned only once the file is known to exist and has been read, so on -1 the caller's
        // list is intact.
        names = ini.ReadSections();
    } catch (const std::exception&) {
        return -1;
    }
    return static_cast<int>(names.size());
}

bool IniSectionExists(const std::filesystem::path& file, std::string_view section) {
    try {
        return !ProfileIni(file).ReadSection(section).empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool EraseIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string* error) {
    try {
        ProfileIni ini(file);
        if (ini.FileExisted()) {
            ini.EraseSection(section);
            // An unchanged document is not written, and a missing file is neither an error nor
            // created.
            if (ini.Modified()) ini.Save();
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = common::ErrorText(e);  // the system's reason in Russian
        return false;
    }
}

void MoveIniSection(ProfileIni& ini, std::string_view oldName, std::string_view newName) {
    // Lookups ignore letter case, so both names would be one section here and the erase below
    // would remove what was just written.
    if (platform::EqualsNoCase(oldName, newName)) return;
    ProfileIni::KeyValues values = ini.ReadSectionValues(oldName);
    if (values.empty()) return;
    for (auto& [key, value] : values) {
        // A value the reader would trim or unquote was quoted in the file; keep
        // it quoted so that it reads the same from the new section.
        const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                            (value.front() == '"' || value.front() == '\'');
        // For example, " padded " has 8 characters but 6 after trimming, so it is wrapped in
        // double quotes again.
        if (quoted || platform::TrimView(value).size() != value.size())
            value = '"' + value + '"';
    }
    ini.WriteSection(newName, values);
    ini.EraseSection(oldName);
}

}  // namespace kestrel
