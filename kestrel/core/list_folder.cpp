/*
 * Gives the names in a folder, files and sub-folders alike, sorted by their lower-case form; a
 * folder that cannot be opened gives an empty list.
 */
#include "kestrel/core/list_folder.h"

#include "platform/text.h"

#include <algorithm>

namespace kestrel {

std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> keyed;  // (lower-case name, name)
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        keyed.emplace_back(platform::Utf8Lower(name), std::move(name));
    }
    // Names that differ only in letter case have equal first halves, so the name itself settles
    // their order: "A.jpg" before "a.jpg".
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

}  // namespace kestrel
