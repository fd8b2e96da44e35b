// "tree.sql": the category statements of a YML catalogue.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/yml_records.h"

namespace kestrel {

// A category line of the YML reader: id, the name in double quotes and the
// parent id ("12,\"Shoes. boots\",3"), split by the comma-text rule.
struct CategoryLine {
    std::string id;
    std::string name;
    std::string parent;
};
CategoryLine ParseCategoryLine(std::string_view line);

// Writes "tree.sql" in `folder` (overwriting one that exists): one INSERT (or,
// in update mode, one UPDATE by id) of `orvalis_categories` per line, in
// Windows-1251 with CR LF. Throws SqlWriteError when the file cannot be written.
void WriteTreeFile(const std::filesystem::path& folder, bool updateMode,
                   std::span<const std::string> categoryLines);

// The same for the categories of a YML reading, as records.
void WriteTreeFile(const std::filesystem::path& folder, bool updateMode, std::span<const YmlCategory> categories);

// The statement text of one category (without the file's encoding step).
std::string CategoryStatement(const CategoryLine& category, bool updateMode);

}  // namespace kestrel
