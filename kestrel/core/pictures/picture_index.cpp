#include "kestrel/core/pictures/picture_index.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "kestrel/core/pictures/picture_names.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

std::vector<platform::FolderEntry> Entries(const fs::path& folder) {
    try {
        return platform::ListFolderEntriesSorted(folder);
    } catch (const std::exception&) {
        return {};  // a folder that cannot be read holds no pictures
    }
}

// A file, or a link to one: the user's own folder may hold links.
bool IsFile(const fs::path& folder, const platform::FolderEntry& e) {
    if (e.kind == platform::FolderEntry::Kind::File) return true;
    if (e.kind != platform::FolderEntry::Kind::Link) return false;
    std::error_code ec;
    return fs::is_regular_file(folder / e.name, ec);
}

NamePattern AnyExtension(std::string_view article) {
    NamePattern p = NamePattern::Literal(article);
    p.Append(NamePattern::FromWildcards("*.*"));
    return p;
}

// Texts in lower case as the parts' bits know them: a hash of their bytes,
// eight at a time, and their size.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Up to eight bytes of the text from `at` on, in one word (the same bytes
// give the same word).
std::uint64_t Word(std::string_view text, std::size_t at) {
    const std::size_t n = std::min<std::size_t>(8, text.size() - at);
    const char* bytes = text.data() + at;
    std::uint64_t w = 0;
    if (n == 8) {
        std::memcpy(&w, bytes, 8);
    } else if (n >= 4) {  // two halves that overlap
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + n - 4, 4);
        w = low | (std::uint64_t{high} << (8 * (n - 4)));
    } else {
        for (std::size_t i = n; i-- > 0;) w = (w << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return w;
}

std::uint64_t Mixed(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

std::uint64_t HashOf(std::string_view folded) {
    std::uint64_t h = folded.size();
    for (std::size_t at = 0; at < folded.size(); at += 8) h = Mixed(h, Word(folded, at));
    return h;
}

// The eight ASCII characters of a word in lower case.
std::uint64_t LowerAscii(std::uint64_t w) {
    const std::uint64_t fromA = w + 0x3F3F3F3F3F3F3F3Full;  // the high bit set from 'A' (0x41) on
    const std::uint64_t fromZ1 = w + 0x2525252525252525ull; // and from the one after 'Z' (0x5B) on
    return w | (((fromA & ~fromZ1) & kHighBits) >> 2);       // 0x20 added to 'A'..'Z'
}

// The size in bytes of the text in lower case.
std::size_t FoldedSize(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text.size();
    return platform::Utf8Lower(text).size();
}

struct FoldedKey {
    std::uint64_t hash;
    std::size_t size;
};

// The key of the text in lower case: HashOf its folded form. ASCII text, the
// common case, is folded as it is hashed.
FoldedKey KeyOf(std::string_view text) {
    std::uint64_t h = text.size();
    for (std::size_t at = 0; at < text.size(); at += 8) {
        const std::uint64_t w = Word(text, at);
        if (w & kHighBits) {
            const std::string folded = platform::Utf8Lower(text);
            return {HashOf(folded), folded.size()};
        }
        h = Mixed(h, LowerAscii(w));
    }
    return {h, text.size()};
}

// A set of folded texts that keeps one bit of each one's hash, about 32
// bits a text: a text whose bit is clear is surely not in it.
constexpr std::size_t kMostBits = std::size_t{1} << 23;
constexpr std::size_t kMostBitTexts = kMostBits / 8;  // beyond, the bits tell too little

std::vector<std::uint64_t> BitsFor(std::size_t texts) {
    std::size_t bits = 64;
    while (bits < 32 * texts && bits < kMostBits) bits *= 2;
    return std::vector<std::uint64_t>(bits / 64, 0);
}

std::size_t BitOf(const std::vector<std::uint64_t>& bits, std::uint64_t hash) {
    return static_cast<std::size_t>(hash) & (bits.size() * 64 - 1);
}

void AddBit(std::vector<std::uint64_t>& bits, std::uint64_t hash) {
    const std::size_t bit = BitOf(bits, hash);
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool HasBit(const std::vector<std::uint64_t>& bits, std::uint64_t hash) {
    const std::size_t bit = BitOf(bits, hash);
    return ((bits[bit / 64] >> (bit % 64)) & 1) != 0;
}

// Candidates (articles of the run) grouped by the number of the part of a
// name that they are, each group in the run's order, without repeats.
template <typename Candidate>
class CandidateGroups {
public:
    CandidateGroups(std::vector<std::pair<std::uint32_t, Candidate>> found, std::size_t parts)
        : ends_(parts, 0) {
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < found.size(); ++i) {
            const std::uint32_t part = found[i].first;
            const std::string& article = *found[i].second.article;
            const auto group = all_.begin() + static_cast<std::ptrdiff_t>(part == 0 ? 0 : ends_[part - 1]);
            if (std::none_of(group, all_.end(), [&](const Candidate& c) { return *c.article == article; }))
                all_.push_back({&article, PatternLength(article), found[i].second.rank});
            // Parts without candidates, up to the next candidate's, end where this group ends.
            const std::size_t next = i + 1 < found.size() ? found[i + 1].first : parts;
            for (std::size_t n = part; n < next; ++n) ends_[n] = all_.size();
        }
    }

    std::span<const Candidate> Of(std::uint32_t part) const {
        const std::size_t start = part == 0 ? 0 : ends_[part - 1];
        return {all_.data() + start, ends_[part] - start};
    }

private:
    std::vector<Candidate> all_;
    std::vector<std::size_t> ends_;  // by part
};

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

PictureFolderIndex::PictureFolderIndex(fs::path folder, std::string_view pictureTemplate, bool picturesOnly,
                                       const std::vector<std::string>* articles)
    : folder_(std::move(folder)), template_(platform::Trim(pictureTemplate)), picturesOnly_(picturesOnly) {
    if (!picturesOnly_) {
        const std::size_t key = TemplateKeyAt(template_);
        hasArticle_ = key != std::string_view::npos;
        if (hasArticle_) {
            const std::string_view head = std::string_view(template_).substr(0, key);
            headIsLiteral_ = head.find_first_of("*?") == std::string_view::npos;
            if (headIsLiteral_) head_ = platform::Utf8Lower(head);
        }
    }

    std::vector<platform::FolderEntry> listing = Entries(folder_);
    entries_.reserve(listing.size());
    for (platform::FolderEntry& e : listing) {
        const bool isFolder = e.kind == platform::FolderEntry::Kind::Folder;
        if (!isFolder && !IsFile(folder_, e)) continue;
        entries_.push_back({std::move(e.name), std::move(e.folded), isFolder, kNobody});
    }
    // A template that begins with the article: the article is where the name begins.
    atStart_ = picturesOnly_ || TemplateKeyAt(template_) == 0;
    articleInName_ = picturesOnly_ || hasArticle_;
    if (articles && !entries_.empty()) {
        FindOwners(*articles);
        if (articleInName_) KnowWhatFindSees();
    }
    unownedFolders_ = std::any_of(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.folder && e.owner == kNobody; });

    if (!hasArticle_) {
        // One pattern for every article.
        const NamePattern pattern = NamePattern::FromTemplate(template_, {});
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            if (!entries_[i].folder && entries_[i].owner == kNobody && pattern.Matches(entries_[i].name))
                anyones_.push_back(i);
    } else if (!headIsLiteral_) {
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            const std::string& f = entries_[i].folded;
            if (entries_[i].folder) continue;
            for (std::uint32_t at = 0; at < f.size(); ++at)
                if (!IsContinuationByte(f[at])) suffixes_.emplace_back(i, at);
        }
        const auto text = [this](const std::pair<std::uint32_t, std::uint32_t>& s) {
            return std::string_view(entries_[s.first].folded).substr(s.second);
        };
        std::sort(suffixes_.begin(), suffixes_.end(), [&](const auto& a, const auto& b) { return text(a) < text(b); });
    }
}

template <typename Use>
void PictureFolderIndex::EachPart(const Entry& e, std::span<const std::size_t> lengths, const Use& use) const {
    const bool fromStart = atStart_ || e.folder;  // a sub-folder is matched by article + "*.*"
    const std::string_view lower = e.folded;
    for (std::size_t i = 0; i < lower.size() && (i == 0 || !fromStart); ++i)
        for (const std::size_t length : lengths)
            if (i + length <= lower.size()) use(lower.substr(i, length));
}

bool PictureFolderIndex::SurelyNone(std::string_view article) const {
    if (findBits_.empty()) return false;
    const FoldedKey key = KeyOf(article);
    return key.size < isPartLength_.size() && isPartLength_[key.size] && !HasBit(findBits_, key.hash);
}

void PictureFolderIndex::FindOwners(const std::vector<std::string>& articles) {
    // An article's pattern holds it literally, so only an article that is a
    // part of a name (letter case ignored) can match it. The run has many
    // more articles than the folder has pictures: for each length of the
    // articles in turn (so that the parts held at once stay as many as the
    // names' characters), the parts of the names of that length are gathered,
    // the articles of that length that are such a part kept, and only their
    // patterns tried.
    std::vector<std::vector<std::uint32_t>> ofLength;  // the articles' places, by folded length
    for (std::uint32_t i = 0; i < articles.size(); ++i) {
        const std::size_t length = FoldedSize(articles[i]);
        if (length == 0) continue;
        if (length >= ofLength.size()) ofLength.resize(length + 1);
        if (ofLength[length].empty()) partLengths_.push_back(length);
        ofLength[length].push_back(i);
    }
    isPartLength_.assign(ofLength.size(), false);
    for (const std::size_t length : partLengths_) isPartLength_[length] = true;

    // An entry belongs to the longest article that matches it, the first of
    // the longest in the run. The longest lengths go first, so that most
    // candidates are passed over without a pattern made for them.
    std::vector<Candidate> best(entries_.size(), Candidate{nullptr, 0, 0});
    std::vector<std::size_t> longestFirst = partLengths_;
    std::sort(longestFirst.begin(), longestFirst.end(), std::greater<>());
    for (const std::size_t length : longestFirst) TryArticlesOfLength(articles, length, ofLength[length], best);

    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        if (!best[index].article) continue;
        const auto [slot, added] = ownedBy_.try_emplace(*best[index].article, static_cast<std::uint32_t>(owned_.size()));
        if (added) owned_.emplace_back();
        Entry& e = entries_[index];
        e.owner = slot->second;
        Owned& mine = owned_[slot->second];
        if (!e.folder)
            mine.files.push_back(index);
        else if (mine.folder == kNobody)
            mine.folder = index;
    }
}

void PictureFolderIndex::TryArticlesOfLength(const std::vector<std::string>& articles, std::size_t length,
                                             const std::vector<std::uint32_t>& places,
                                             std::vector<Candidate>& best) const {
    // Each part of this length once, by number; the numbers of each entry's parts.
    const std::size_t only[] = {length};
    std::unordered_map<std::string_view, std::uint32_t> partNumbers;
    std::vector<std::uint32_t> partsOf;                    // of every entry, one after another
    std::vector<std::size_t> partsEnd(entries_.size(), 0);  // where each entry's end in partsOf
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::size_t first = partsOf.size();
        EachPart(entries_[i], only, [&](std::string_view part) {
            partsOf.push_back(partNumbers.try_emplace(part, static_cast<std::uint32_t>(partNumbers.size())).first->second);
        });
        std::sort(partsOf.begin() + static_cast<std::ptrdiff_t>(first), partsOf.end());
        partsOf.erase(std::unique(partsOf.begin() + static_cast<std::ptrdiff_t>(first), partsOf.end()), partsOf.end());
        partsEnd[i] = partsOf.size();
    }
    if (partNumbers.empty()) return;
    std::vector<std::uint64_t> partBits = BitsFor(partNumbers.size());
    for (const auto& [part, number] : partNumbers) AddBit(partBits, HashOf(part));

    // The articles of this length that are parts, by the part's number.
    std::vector<std::pair<std::uint32_t, Candidate>> found;
    for (const std::uint32_t i : places) {
        if (!HasBit(partBits, KeyOf(articles[i]).hash) || !ArticleMayNamePictures(articles[i])) continue;
        const auto part = partNumbers.find(platform::Utf8Lower(articles[i]));
        if (part != partNumbers.end()) found.push_back({part->second, {&articles[i], 0, i}});
    }
    if (found.empty()) return;
    const CandidateGroups<Candidate> groups(std::move(found), partNumbers.size());
    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        const Entry& e = entries_[index];
        Candidate& mine = best[index];
        for (std::size_t k = index == 0 ? 0 : partsEnd[index - 1]; k < partsEnd[index]; ++k)
            for (const Candidate& c : groups.Of(partsOf[k])) {
                if (mine.article && (c.length < mine.length || (c.length == mine.length && c.rank > mine.rank)))
                    continue;  // cannot take the entry from the one that has it
                const NamePattern pattern = e.folder || picturesOnly_ ? AnyExtension(*c.article)
                                                                      : NamePattern::FromTemplate(template_, *c.article);
                if (pattern.Matches(e.name)) mine = c;
            }
    }
}

void PictureFolderIndex::KnowWhatFindSees() {
    // An article whose pictures are not all its own matches an entry that
    // nobody owns: it is a part of that entry's name. The parts are counted
    // first, so that no list of them is kept.
    std::size_t unowned = 0;
    for (const Entry& e : entries_)
        if (e.owner == kNobody) EachPart(e, partLengths_, [&](std::string_view) { ++unowned; });
    // So many that most bits would be set: Find looks in the listing instead.
    if (ownedBy_.size() + unowned > kMostBitTexts) return;
    findBits_ = BitsFor(ownedBy_.size() + unowned);
    for (const auto& [article, slot] : ownedBy_) AddBit(findBits_, KeyOf(article).hash);
    for (const Entry& e : entries_)
        if (e.owner == kNobody)
            EachPart(e, partLengths_, [&](std::string_view part) { AddBit(findBits_, HashOf(part)); });
}

std::pair<std::size_t, std::size_t> PictureFolderIndex::Beginning(std::string_view prefix) const {
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                                        [](const Entry& e, std::string_view p) { return e.folded < p; });
    auto last = first;
    while (last != entries_.end() && std::string_view(last->folded).starts_with(prefix)) ++last;
    return {static_cast<std::size_t>(first - entries_.begin()), static_cast<std::size_t>(last - entries_.begin())};
}

std::vector<std::uint32_t> PictureFolderIndex::UnownedCandidates(const std::string& foldedArticle) const {
    std::vector<std::uint32_t> out;
    if (!hasArticle_) return anyones_;
    if (headIsLiteral_) {
        const auto [first, last] = head_.empty() ? Beginning(foldedArticle) : Beginning(head_ + foldedArticle);
        for (std::size_t i = first; i < last; ++i)
            if (!entries_[i].folder && entries_[i].owner == kNobody) out.push_back(static_cast<std::uint32_t>(i));
        return out;
    }
    // The names that hold the article somewhere.
    const auto text = [this](const std::pair<std::uint32_t, std::uint32_t>& s) {
        return std::string_view(entries_[s.first].folded).substr(s.second);
    };
    const std::string_view key = foldedArticle;
    auto it = std::lower_bound(suffixes_.begin(), suffixes_.end(), key,
                               [&](const auto& s, std::string_view k) { return text(s) < k; });
    for (; it != suffixes_.end() && text(*it).starts_with(key); ++it)
        if (entries_[it->first].owner == kNobody) out.push_back(it->first);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<fs::path> PictureFolderIndex::Find(std::string_view article) const {
    std::vector<fs::path> found;
    // Most articles of a run own nothing and match nothing that is nobody's.
    if (entries_.empty() || SurelyNone(article) || !ArticleMayNamePictures(article)) return found;
    const auto owned = ownedBy_.find(article);
    const Owned* mine = owned == ownedBy_.end() ? nullptr : &owned_[owned->second];
    std::span<const std::uint32_t> files;
    std::vector<std::uint32_t> withUnowned;
    std::uint32_t folder = mine ? mine->folder : kNobody;
    if (mine && articleInName_) {
        // An article of the run: every entry it matches is its own or a
        // longer article's.
        files = mine->files;
    } else {
        // Its own files and the matching ones that nobody owns, in the
        // listing's order. (Most products have no candidate: no pattern is
        // made for them.)
        const std::string folded = platform::Utf8Lower(article);
        withUnowned = UnownedCandidates(folded);
        if (!withUnowned.empty()) {
            const NamePattern pattern =
                picturesOnly_ ? AnyExtension(article) : NamePattern::FromTemplate(template_, article);
            std::erase_if(withUnowned, [&](std::uint32_t i) { return !pattern.Matches(entries_[i].name); });
        }
        if (mine) {
            const std::size_t unowned = withUnowned.size();
            withUnowned.insert(withUnowned.end(), mine->files.begin(), mine->files.end());
            std::inplace_merge(withUnowned.begin(), withUnowned.begin() + static_cast<std::ptrdiff_t>(unowned),
                               withUnowned.end());
        }
        files = withUnowned;
        // The first sub-folder that is its own or nobody's.
        if (unownedFolders_) folder = std::min(folder, UnownedFolder(article, folded, folder));
    }
    for (const std::uint32_t i : files) found.push_back(folder_ / entries_[i].name);
    if (folder != kNobody) {
        const fs::path sub = folder_ / entries_[folder].name;
        for (const platform::FolderEntry& f : Entries(sub))
            if (IsFile(sub, f)) found.push_back(sub / f.name);
    }
    return found;
}

std::uint32_t PictureFolderIndex::UnownedFolder(std::string_view article, const std::string& foldedArticle,
                                                std::uint32_t before) const {
    std::optional<NamePattern> anyExtension;
    const auto [first, last] = Beginning(foldedArticle);
    for (std::size_t i = first; i < last && i < before; ++i) {
        const Entry& e = entries_[i];
        if (!e.folder || e.owner != kNobody) continue;
        if (!anyExtension) anyExtension = AnyExtension(article);
        if (anyExtension->Matches(e.name)) return static_cast<std::uint32_t>(i);
    }
    return kNobody;
}

}  // namespace kestrel
