// The picture folder of a run, listed once. Each product's source pictures are
// found in that one listing rather than by reading the folder again for every
// product, so the lookups of a run cost about what its products and the
// folder's entries add up to, not what they multiply to.
//
// A product's pictures are the files that its pattern matches (the picture
// template with the article put in place of "articul"; in the pictures-only
// run, the article + "*.*"), in the listing's order (by name without regard
// to case), then every file of the first sub-folder that the article + "*.*"
// matches, not recursively. Given the run's articles, an entry that several
// of them match belongs to the longest of them (the first of the longest in
// the run's order), never to two; an entry that no article of the run
// matches is anybody's. Names are matched as NamePattern matches them.
//
// The folder is read once, when the index is made: a file removed later is
// still found (its copy then fails, and the run counts it among the copies it
// could not make), one added later is not. A product's sub-folder is read
// when its pictures are asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrel {

class PictureFolderIndex {
public:
    // folder: where the pictures are (one that cannot be read holds none).
    // picturesOnly: the pattern is the article + "*.*" instead of the
    // template. articles: the run's articles in the run's order (those that
    // may name no pictures, and repeats, are left out); null: every match is
    // taken, as for one product alone.
    PictureFolderIndex(std::filesystem::path folder, std::string_view pictureTemplate, bool picturesOnly,
                       const std::vector<std::string>* articles = nullptr);

    const std::filesystem::path& Folder() const { return folder_; }

    // The article's source pictures, as full paths: those of the listing, and
    // the files of its sub-folder as it is now.
    std::vector<std::filesystem::path> Find(std::string_view article) const;

private:
    static constexpr std::uint32_t kNobody = UINT32_MAX;

    struct Entry {
        std::string name;    // as the file system holds it
        std::string folded;  // in lower case: the listing's order
        bool folder = false; // else a file, or a link to one
        std::uint32_t owner = kNobody;  // the article of the run it belongs to
    };
    // What an article of the run owns: its files and its first sub-folder.
    struct Owned {
        std::vector<std::uint32_t> files;
        std::uint32_t folder = kNobody;
    };

    // An article of the run that may own the entries whose names hold it.
    struct Candidate {
        const std::string* article;
        std::size_t length;  // in characters
        std::size_t rank;    // place in the run
    };

    // Which article of the run each entry belongs to.
    void FindOwners(const std::vector<std::string>& articles);
    // The articles of one length (their places in the run) tried on the
    // entries whose names hold them: an article that matches an entry and is
    // longer than its best so far, or as long and earlier, becomes its best.
    void TryArticlesOfLength(const std::vector<std::string>& articles, std::size_t length,
                             const std::vector<std::uint32_t>& places, std::vector<Candidate>& best) const;
    // After the owners: the bits that tell Find most articles of the run.
    void KnowWhatFindSees();
    // Each part of the entry's folded name of one of the lengths, where an
    // article can stand in it: its beginning when the template begins with
    // the article, and a sub-folder's; anywhere else.
    template <typename Use>
    void EachPart(const Entry& e, std::span<const std::size_t> lengths, const Use& use) const;
    // The article surely has no pictures: it has one of the run's articles'
    // lengths and its bit in findBits_ is clear.
    bool SurelyNone(std::string_view article) const;
    // The first sub-folder before `before` that nobody owns and the article
    // matches; kNobody if none.
    std::uint32_t UnownedFolder(std::string_view article, const std::string& foldedArticle,
                                std::uint32_t before) const;
    // The entries whose folded name begins with `prefix`: a range of the
    // listing.
    std::pair<std::size_t, std::size_t> Beginning(std::string_view prefix) const;
    // Files that may match the article's pattern and belong to nobody: a
    // superset of those that do.
    std::vector<std::uint32_t> UnownedCandidates(const std::string& foldedArticle) const;

    std::filesystem::path folder_;
    std::string template_;  // trimmed
    bool picturesOnly_ = false;
    // The template holds "articul"; what comes before its first one, folded,
    // when that part has no wildcard (every match then begins with it and the
    // article).
    bool hasArticle_ = true;
    bool headIsLiteral_ = true;
    std::string head_;
    // The article is where a matching name begins (it begins the template).
    bool atStart_ = false;
    // Every name an article's pattern matches holds the article.
    bool articleInName_ = true;

    std::vector<Entry> entries_;  // files and sub-folders, in the listing's order
    std::vector<Owned> owned_;
    // Article -> owned_; looked up by a view of the article.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> ownedBy_;
    // Given the run's articles: the lengths in bytes of their folded forms,
    // and a bit of the folded form of each article that owns something and
    // of each part of a name that nobody owns (Find's: an article whose bit
    // is clear has no pictures).
    std::vector<std::size_t> partLengths_;
    std::vector<bool> isPartLength_;  // by length
    std::vector<std::uint64_t> findBits_;
    // Some sub-folder belongs to no article of the run.
    bool unownedFolders_ = false;
    // A template without "articul": the files it matches that nobody owns,
    // the same for every article.
    std::vector<std::uint32_t> anyones_;
    // A template with a wildcard before "articul": every suffix of every
    // file's folded name (entry, byte offset), sorted, to find the names that
    // hold an article anywhere.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> suffixes_;
};

}  // namespace kestrel
