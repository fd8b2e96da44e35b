#include "kestrel/core/settings/transliterate.h"

#include "platform/text/cp1251.h"

namespace kestrel {
namespace {

// Small letters а..я in alphabetical order (ё comes separately).
constexpr const char* kSmall[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya",
};
// ъ is position 26, ы 27, ь 28 in а..я; both signs give the apostrophe.

void AppendLatin(std::string& out, const char* latin, bool capital) {
    const std::size_t first = out.size();
    out += latin;
    if (capital && first < out.size() && out[first] >= 'a' && out[first] <= 'z')
        out[first] = static_cast<char>(out[first] - 'a' + 'A');
}

}  // namespace

std::string Transliterate(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = platform::NextCodePoint(text, pos);
        if (c >= 0x0430 && c <= 0x044F) {
            AppendLatin(out, kSmall[c - 0x0430], false);
        } else if (c >= 0x0410 && c <= 0x042F) {
            AppendLatin(out, kSmall[c - 0x0410], true);
        } else if (c == 0x0451 || c == 0x0401) {  // ё, Ё
            AppendLatin(out, "yo", c == 0x0401);
        } else {
            // Copy the original bytes, so that malformed UTF-8 passes unchanged too.
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string SectionSuffix(std::string_view variantName) {
    std::string compact;
    compact.reserve(variantName.size());
    for (char c : variantName)
        if (c != ' ') compact += c;
    return Transliterate(compact);
}

}  // namespace kestrel
