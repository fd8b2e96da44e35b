// Latin spelling of a settings variant's name, used in the settings file's
// section names.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Replaces each of the 66 Russian letters by its fixed Latin string ("щ" ->
// "shch", "Щ" -> "Shch", "ь"/"Ь"/"ъ"/"Ъ" -> "'") and copies every other
// character unchanged. Text is UTF-8.
std::string Transliterate(std::string_view text);

// The section suffix of a variant: its name with every blank (U+0020) removed,
// then transliterated. "Мой вариант 2" -> "Moyvariant2".
std::string SectionSuffix(std::string_view variantName);

}  // namespace kestrel
