// The names in a folder, for the pictures-only run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

// The names (no path) of every entry of the folder, files and sub-folders
// alike, without "." and "..", sorted by name without regard to case so every
// run is repeatable. A folder that cannot be read gives an empty list.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

}  // namespace kestrel
