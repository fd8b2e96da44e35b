/*
 * Turns UTF-8 text into lower-case code points, matches names against wildcard patterns built from
 * them, and plans the output names of a product's pictures. Patterns and names pass through the
 * same lowering and splitting, so they are compared one code point at a time. Planning reduces
 * each found path to its name inside the folder, decides from that name which copies it gives, and
 * records them in a plan. After the copies are made, the caller hands the plan back with a table
 * of what was written, indexed by the plan's own order, to get the base names.
 */
#include "kestrel/core/pictures/picture_names.h"

#include <algorithm>
#include <system_error>

#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// Outside the code-point range: the wildcards.
constexpr char32_t kAny = 0x110000;
// A byte that starts no valid sequence is 0x80 or above, so it becomes 0x110180 to 0x1101FF, clear
// of both wildcard values.
constexpr char32_t kOne = 0x110001;

// Each code point of UTF-8 text, given to `use`; a byte that starts no valid
// sequence stands for itself (as a code point of its own value plus
// 0x110100, so it matches only the same byte).
template <typename Use>
void EachCodePoint(std::string_view text, const Use& use) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        if (c < 0x80) {
            length = 1;
            value = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        }
        // A lead byte whose sequence would run past the end of the text is invalid, which also
        // keeps the loop below from reading beyond it.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) valid = false;
            // Each following byte adds six bits: for "Ж" (D0 96) value goes from 0x10 to 0x400 |
            // 0x16 = 0x416.
            value = (value << 6) | (n & 0x3F);
        }
        if (!valid) {
            use(0x110100 + c);
            // Only the one byte is passed over, so a good character right after a broken lead byte
            // is still read: D0 41 gives 0x1101D0, then "A".
            ++i;
            continue;
        }
        use(value);
        i += length;
    }
}

std::vector<char32_t> CodePoints(std::string_view text) {
    // A code point takes at least one byte, so the byte count is an upper bound and the vector
    // never regrows.
    std::vector<char32_t> out;
    out.reserve(text.size());
    EachCodePoint(text, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::vector<char32_t> LowerCodePoints(std::string_view text) { return CodePoints(platform::Utf8Lower(text)); }

// Matches p from pi against n from ni, to the end of both. With "a*b*c" and "axbybzc", the first
// "*" grows over "x" until "b" fits, the second over "ybz" until "c" fits, and both end together.
bool MatchFrom(const std::vector<char32_t>& p, std::size_t pi, const std::vector<char32_t>& n, std::size_t ni) {
    // Greedy with one back-track point for the last "*": linear enough for names.
    std::size_t starP = std::string::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == kOne || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == kAny) {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string::npos) {
            // The last "*" takes one more character and the rest of the pattern is tried again
            // from there. Earlier stars need no second try, since the later one can take up
            // whatever they would have.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == kAny) ++pi;
    return pi == p.size();
}

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The picture's name relative to the folder it was found in ("a.jpg", "12
// фото/b.jpg"); its file name when it is not inside.
std::string RelativeName(const fs::path& picture, const fs::path& folder) {
    // A found picture's path is mostly the folder's and its plain names: its
    // name is then what follows, without parsing the paths.
    std::string_view f = folder.native();
    if (f.ends_with('/')) f.remove_suffix(1);
    const std::string_view p = picture.native();
    // The "/" test keeps "/pics2/a.jpg" from counting as inside "/pics". A root folder has become
    // empty by now and takes the slower way below.
    if (!f.empty() && p.size() > f.size() + 1 && p.starts_with(f) && p[f.size()] == '/') {
        const std::string_view rest = p.substr(f.size() + 1);
        bool plain = true;
        // The bound is <= so that a trailing "/" still yields its empty last element and fails the
        // plain test: for "a/" the second pass starts at 2, the size.
        for (std::size_t at = 0; plain && at <= rest.size();) {
            const std::size_t end = std::min(rest.find('/', at), rest.size());
            const std::string_view element = rest.substr(at, end - at);
            plain = !element.empty() && element != "." && element != "..";
            at = end + 1;
        }
        if (plain) return std::string(rest);
    }
    fs::path relative = picture.lexically_relative(folder);
    if (relative.empty()) relative = picture.filename();
    return relative.generic_string();
}

}  // namespace

NamePattern NamePattern::FromWildcards(std::string_view text) {
    NamePattern p;
    // The wildcards are replaced after lowering, so a "*" or "?" left in items_ as a plain
    // character can only have come through Literal.
    for (char32_t c : LowerCodePoints(text)) p.items_.push_back(c == U'*' ? kAny : c == U'?' ? kOne : c);
    return p;
}

NamePattern NamePattern::Literal(std::string_view text) {
    NamePattern p;
    p.items_ = LowerCodePoints(text);
    return p;
}

std::size_t TemplateKeyAt(std::string_view pictureTemplate, std::size_t from) {
    static constexpr std::string_view kKey = "articul";
    static_assert(kKey.size() == kTemplateKeySize);
    // Letter case aside, only ASCII letters can spell it.
    const auto isKeyAt = [&](std::size_t i) {
        for (std::size_t k = 0; k < kKey.size(); ++k) {
            char c = pictureTemplate[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != kKey[k]) return false;
        }
        return true;
    };
    // Adding to i, rather than subtracting from the size, keeps a template shorter than the key
    // from wrapping round; it gives npos.
    for (std::size_t i = from; i + kKey.size() <= pictureTemplate.size(); ++i)
        if (isKeyAt(i)) return i;
    return std::string_view::npos;
}

// "Pic_ARTICUL_?.*" with "77" becomes "pic_", literal "77", then "_?.*": the key is found at 4 and
// the search goes on from 11. Only the template is searched, so an article that itself contains
// "articul" is not expanded. A template without the key gives the same pattern for every article.
NamePattern NamePattern::FromTemplate(std::string_view pictureTemplate, std::string_view article) {
    NamePattern p;
    std::size_t start = 0;
    for (std::size_t key = TemplateKeyAt(pictureTemplate); key != std::string_view::npos;
         key = TemplateKeyAt(pictureTemplate, start)) {
        p.Append(FromWildcards(pictureTemplate.substr(start, key - start)));
        p.Append(Literal(article));
        start = key + kTemplateKeySize;
    }
    p.Append(FromWildcards(pictureTemplate.substr(start)));
    return p;
}

NamePattern& NamePattern::Append(const NamePattern& more) {
    items_.insert(items_.end(), more.items_.begin(), more.items_.end());
    return *this;
}

bool NamePattern::Matches(std::string_view name) const {
    const std::vector<char32_t> n = LowerCodePoints(name);
    if (MatchFrom(items_, 0, n, 0)) return true;
    // "x.*" also takes a name without an extension, as "*.*" takes every name.
    const std::size_t size = items_.size();
    if (size >= 2 && items_[size - 1] == kAny && items_[size - 2] == U'.') {
        // Dropping the last two items turns "1234*.*" into "1234*", which takes "1234".
        const std::vector<char32_t> shorter(items_.begin(), items_.end() - 2);
        return MatchFrom(shorter, 0, n, 0);
    }
    return false;
}

bool ArticleMayNamePictures(std::string_view article) {
    if (platform::TrimView(article).empty() || article == "." || article == "..") return false;
    for (const char c : article) {
        // Compared as unsigned: where char is signed, the bytes of "Ж" would be negative and fall
        // under 0x20, refusing Cyrillic articles.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Counts the text as given, without lowering it: "Ж-15" is 5 bytes but 4 characters.
std::size_t PatternLength(std::string_view text) {
    std::size_t length = 0;
    EachCodePoint(text, [&](char32_t) { ++length; });
    return length;
}

ProductPicturePlan PlanProductPictures(std::string_view article, const std::vector<fs::path>& found,
                                       const fs::path& folder, const PictureNaming& naming) {
    ProductPicturePlan plan;
    plan.article = std::string(article);
    if (naming.blanksToUnderscores)
        for (char& c : plan.article)
            if (c == ' ') c = '_';
    // The count covers the skipped pictures too, so the rules below depend on how many were found,
    // not on how many are kept.
    const std::size_t count = found.size();
    const std::string& a = plan.article;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = RelativeName(found[i], folder);
        if (naming.picturesOnly) {
            // A folder of earlier results is made again from its full-size copies.
            if (count > 2 && !Contains(name, "_big.jpg")) continue;
            if (count > 1 && Contains(name, "s.jpg")) continue;
        }
        // "_smpi" wins when a name holds both marks. The search is case-sensitive and covers the
        // sub-folder part of the name.
        const bool smallOnly = naming.ymlNames && Contains(name, "_smpi");
        const bool bigOnly = !smallOnly && naming.ymlNames && Contains(name, "_bigi");
        const bool all = !smallOnly && !bigOnly;
        // The number is the place among the found pictures. A "_smpi" or "_bigi" picture uses up
        // its number but is named by the bare article, so the numbers in use can have gaps.
        const std::string base = all && count > 1 && !naming.picturesOnly ? a + "_" + std::to_string(i + 1) : a;

        PlannedSource s;
        s.source = found[i];
        // The order of these pushes fixes the copy index j that BaseNamesOfCopies expects in
        // written[i][j].
        if (!bigOnly) s.copies.push_back({CopyKind::Small, base + "s.jpg"});
        if (!smallOnly) {
            s.copies.push_back({CopyKind::Full, base + "_big.jpg"});
            s.copies.push_back({CopyKind::Big, base + ".jpg"});
        }
        if (all)
            s.base = base;
        else
            plan.partialCopies = true;
        plan.sources.push_back(std::move(s));
    }
    return plan;
}

std::vector<std::string> BaseNamesOfCopies(const ProductPicturePlan& plan,
                                           const std::vector<std::vector<bool>>& written) {
    // A row or entry that written lacks counts as a copy not written.
    auto wrote = [&](std::size_t source, CopyKind kind) {
        const PlannedSource& s = plan.sources[source];
        for (std::size_t j = 0; j < s.copies.size(); ++j)
            if (s.copies[j].kind == kind && source < written.size() && j < written[source].size() &&
                written[source][j])
                return true;
        return false;
    };
    std::vector<std::string> names;
    if (plan.partialCopies) {
        // The copies of the article's own names may come from different
        // sources ("_smpi" gives the small one, "_bigi" the big one).
        bool small = false, big = false;
        for (std::size_t i = 0; i < plan.sources.size(); ++i) {
            const std::string& base = plan.sources[i].base;
            // With "77.jpg", "77_smpi.jpg" and "77_bigi.jpg" the first source has base "77_1" and
            // is passed over; the other two have no base and together make up "77".
            if (!base.empty() && base != plan.article) continue;
            small = small || wrote(i, CopyKind::Small);
            big = big || wrote(i, CopyKind::Big);
        }
        if (small && big) names.push_back(plan.article);
        return names;
    }
    // Here each source must supply both copies itself; the full-size copy is not asked for.
    for (std::size_t i = 0; i < plan.sources.size(); ++i)
        if (wrote(i, CopyKind::Small) && wrote(i, CopyKind::Big)) names.push_back(plan.sources[i].base);
    return names;
}

}  // namespace kestrel
