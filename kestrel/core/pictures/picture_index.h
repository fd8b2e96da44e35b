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
// left out when it is looked for, one added later is not found.
// A product's sub-folder is read when its pictures are asked for.
#pragma once

#include <cstdint>
#include <filesystem>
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

    // The article's source pictures, as full paths: those of the listing that
    // are still there, and the files of its sub-folder as it is now.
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

    // Which article of the run each entry belongs to.
    void FindOwners(const std::vector<std::string>& articles);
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

    std::vector<Entry> entries_;  // files and sub-folders, in the listing's order
    std::vector<Owned> owned_;
    std::unordered_map<std::string, std::uint32_t> ownedBy_;  // article -> owned_
    // A template without "articul": the files it matches that nobody owns,
    // the same for every article.
    std::vector<std::uint32_t> anyones_;
    // A template with a wildcard before "articul": every suffix of every
    // file's folded name (entry, byte offset), sorted, to find the names that
    // hold an article anywhere.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> suffixes_;
};

}  // namespace kestrel
