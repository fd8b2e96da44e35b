// The sections of the settings file as a whole: listing, testing, erasing
// and moving them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ProfileIni;
}

namespace kestrel {

// Fills names with the file's section names in file order and returns their
// count; returns -1 and leaves names unchanged when the file does not exist
// (or cannot be read).
int GetIniSectionNames(const std::filesystem::path& file, std::vector<std::string>& names);

// True when the section holds at least one key.
bool IniSectionExists(const std::filesystem::path& file, std::string_view section);

// Removes the section with all its keys when it exists. False (reason in
// *error) when the file could not be rewritten.
bool EraseIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string* error = nullptr);

// Moves the keys of section oldName, values as stored, into section newName
// (keys already there are overwritten in place, new ones appended) and removes
// oldName. Names that differ only in letter case leave the section as it is.
// Does nothing when oldName holds no key.
void MoveIniSection(platform::ProfileIni& ini, std::string_view oldName, std::string_view newName);

}  // namespace kestrel
