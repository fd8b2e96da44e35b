#include "kestrel/core/pictures/picture_index.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "kestrel/core/pictures/picture_names.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKey = "articul";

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

// Where the first "articul" of the template begins (any letter case).
std::size_t FirstKey(std::string_view pictureTemplate) {
    for (std::size_t i = 0; i + kKey.size() <= pictureTemplate.size(); ++i)
        if (platform::EqualsNoCase(pictureTemplate.substr(i, kKey.size()), kKey)) return i;
    return std::string_view::npos;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

PictureFolderIndex::PictureFolderIndex(fs::path folder, std::string_view pictureTemplate, bool picturesOnly,
                                       const std::vector<std::string>* articles)
    : folder_(std::move(folder)), template_(platform::Trim(pictureTemplate)), picturesOnly_(picturesOnly) {
    if (!picturesOnly_) {
        const std::size_t key = FirstKey(template_);
        hasArticle_ = key != std::string_view::npos;
        if (hasArticle_) {
            const std::string_view head = std::string_view(template_).substr(0, key);
            headIsLiteral_ = head.find_first_of("*?") == std::string_view::npos;
            if (headIsLiteral_) head_ = platform::Utf8Lower(head);
        }
    }

    for (platform::FolderEntry& e : Entries(folder_)) {
        const bool isFolder = e.kind == platform::FolderEntry::Kind::Folder;
        if (!isFolder && !IsFile(folder_, e)) continue;
        std::string folded = platform::Utf8Lower(e.name);
        entries_.push_back({std::move(e.name), std::move(folded), isFolder, kNobody});
    }
    if (articles) FindOwners(*articles);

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

void PictureFolderIndex::FindOwners(const std::vector<std::string>& articles) {
    if (entries_.empty()) return;
    // An article's pattern holds it literally, so only an article that is a
    // part of a name (letter case ignored) can match it. The run has many
    // more articles than the folder has pictures: the parts of the names as
    // long as some article are gathered first, the articles that are such a
    // part kept, and only their patterns tried.
    std::vector<std::string> folded(articles.size());  // empty: an article that may name no pictures
    std::vector<std::size_t> lengths;                  // distinct lengths in bytes of the folded forms
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (!ArticleMayNamePictures(articles[i])) continue;
        folded[i] = platform::Utf8Lower(articles[i]);
        if (std::find(lengths.begin(), lengths.end(), folded[i].size()) == lengths.end())
            lengths.push_back(folded[i].size());
    }
    // A template that begins with the article: the article is where the name begins.
    const bool atStart = picturesOnly_ || platform::Utf8Lower(template_).starts_with(kKey);
    const auto eachPart = [&](const Entry& e, const auto& use) {
        const bool fromStart = atStart || e.folder;  // a sub-folder is matched by article + "*.*"
        const std::string_view lower = e.folded;
        for (std::size_t i = 0; i < lower.size() && (i == 0 || !fromStart); ++i)
            for (const std::size_t length : lengths)
                if (i + length <= lower.size()) use(lower.substr(i, length));
    };
    std::unordered_set<std::string_view> parts;
    for (const Entry& e : entries_) eachPart(e, [&](std::string_view part) { parts.insert(part); });

    struct Candidate {
        const std::string* article;
        std::size_t length;  // in characters
        std::size_t rank;    // place in the run
    };
    std::unordered_map<std::string_view, std::vector<Candidate>> byLower;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (folded[i].empty() || !parts.contains(folded[i])) continue;
        std::vector<Candidate>& same = byLower[folded[i]];
        if (std::any_of(same.begin(), same.end(), [&](const Candidate& c) { return *c.article == articles[i]; }))
            continue;  // a repeat: the first place counts
        same.push_back({&articles[i], PatternLength(articles[i]), i});
    }
    if (byLower.empty()) return;

    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        Entry& e = entries_[index];
        const Candidate* best = nullptr;
        eachPart(e, [&](std::string_view part) {
            const auto it = byLower.find(part);
            if (it == byLower.end()) return;
            for (const Candidate& c : it->second) {
                if (best && (c.length < best->length || (c.length == best->length && c.rank > best->rank))) continue;
                const NamePattern pattern = e.folder || picturesOnly_
                                                ? AnyExtension(*c.article)
                                                : NamePattern::FromTemplate(template_, *c.article);
                if (pattern.Matches(e.name)) best = &c;
            }
        });
        if (!best) continue;
        const auto [slot, added] = ownedBy_.try_emplace(*best->article, static_cast<std::uint32_t>(owned_.size()));
        if (added) owned_.emplace_back();
        e.owner = slot->second;
        Owned& mine = owned_[slot->second];
        if (!e.folder)
            mine.files.push_back(index);
        else if (mine.folder == kNobody)
            mine.folder = index;
    }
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
    if (!ArticleMayNamePictures(article)) return found;
    const std::string folded = platform::Utf8Lower(article);
    const auto owned = ownedBy_.find(std::string(article));
    const Owned* mine = owned == ownedBy_.end() ? nullptr : &owned_[owned->second];

    // Its own files and the matching ones that nobody owns, in the listing's
    // order. (Most products have no candidate: no pattern is made for them.)
    std::vector<std::uint32_t> files = UnownedCandidates(folded);
    if (!files.empty()) {
        const NamePattern pattern =
            picturesOnly_ ? AnyExtension(article) : NamePattern::FromTemplate(template_, article);
        std::erase_if(files, [&](std::uint32_t i) { return !pattern.Matches(entries_[i].name); });
    }
    if (mine) {
        const std::size_t unowned = files.size();
        files.insert(files.end(), mine->files.begin(), mine->files.end());
        std::inplace_merge(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(unowned), files.end());
    }
    // A picture removed since the listing is left out, as if it was never there.
    for (const std::uint32_t i : files) {
        fs::path file = folder_ / entries_[i].name;
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) found.push_back(std::move(file));
    }

    // The first sub-folder that is its own or nobody's.
    std::uint32_t folder = mine ? mine->folder : kNobody;
    std::optional<NamePattern> anyExtension;
    const auto [first, last] = Beginning(folded);
    for (std::size_t i = first; i < last && i < folder; ++i) {
        const Entry& e = entries_[i];
        if (!e.folder || e.owner != kNobody) continue;
        if (!anyExtension) anyExtension = AnyExtension(article);
        if (anyExtension->Matches(e.name)) {
            folder = static_cast<std::uint32_t>(i);
            break;
        }
    }
    if (folder != kNobody) {
        const fs::path sub = folder_ / entries_[folder].name;
        for (const platform::FolderEntry& f : Entries(sub))
            if (IsFile(sub, f)) found.push_back(sub / f.name);
    }
    return found;
}

}  // namespace kestrel
