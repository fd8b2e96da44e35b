// Matching the names of a product's source pictures and naming their copies.
//
// A product's pictures are the files of the picture folder that match the
// picture template with the article put in place of "articul", plus the files
// of the first sub-folder named after the article (PictureFolderIndex finds
// them). Each source picture gives a small copy (base + "s.jpg"), a full-size
// copy (base + "_big.jpg") and a big copy (base + ".jpg") in the output
// picture folder.
//
// Names are matched the way the desktop platform's wildcards match: letter
// case ignored (Cyrillic too), "*" any run of characters, "?" one character,
// and a pattern ending in ".*" also matching a name without a dot. Only the
// template's own "*" and "?" are wildcards; the article, which comes from the
// price list, is matched literally.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// A file-name pattern: literal parts and the wildcards "*" and "?".
// Where the template's first "articul" (any letter case) from `from` on
// begins; npos if none.
std::size_t TemplateKeyAt(std::string_view pictureTemplate, std::size_t from = 0);
inline constexpr std::size_t kTemplateKeySize = 7;

class NamePattern {
public:
    // Every character of text is a wildcard or a literal as it stands.
    static NamePattern FromWildcards(std::string_view text);
    // The text matched literally, "*" and "?" included.
    static NamePattern Literal(std::string_view text);
    // The picture template with every "articul" (any letter case) replaced by
    // the article, taken literally.
    static NamePattern FromTemplate(std::string_view pictureTemplate, std::string_view article);

    NamePattern& Append(const NamePattern& more);
    bool Matches(std::string_view name) const;

private:
    // Lower-case code points; kAny and kOne stand for the wildcards.
    std::vector<char32_t> items_;
};

// An article that may name pictures: not blank, no "/", "\", ":", NUL or
// control character, and not "." or "..". Any other would reach outside the
// picture folder or take other products' pictures.
bool ArticleMayNamePictures(std::string_view article);

// The number of characters of text as the patterns count them (a byte that
// starts no valid sequence counts as one).
std::size_t PatternLength(std::string_view text);

// Which copy of a source picture: shrunk to the small bounds, to the big
// bounds, or kept at full size.
enum class CopyKind { Small = 0, Big = 1, Full = 2 };

struct PlannedCopy {
    CopyKind kind = CopyKind::Small;
    std::string name;  // file name in the output picture folder
};

struct PlannedSource {
    std::filesystem::path source;
    // In the order they are made: small, full size, big (those the source gives).
    std::vector<PlannedCopy> copies;
    // The base name whose "s.jpg" and ".jpg" forms this source writes; empty
    // when it gives only some of its copies ("_smpi", "_bigi").
    std::string base;
};

// How the copies of one product are named; what differs between the runs.
struct PictureNaming {
    bool blanksToUnderscores = true;  // the interactive run; the scheduled run keeps blanks
    bool picturesOnly = false;        // re-processing a folder of earlier results
    bool ymlNames = true;             // "_smpi" / "_bigi" give only some copies
};

struct ProductPicturePlan {
    std::string article;                // blanks replaced when asked
    std::vector<PlannedSource> sources;  // skipped sources are left out
    // Some source gave only some of its copies: the base-name list is the
    // article alone (when its small and big copies were written).
    bool partialCopies = false;
};

// The names of a product's copies. relativeSources: the found pictures as
// paths relative to the folder searched (the skip and "_smpi"/"_bigi" rules
// look at these).
ProductPicturePlan PlanProductPictures(std::string_view article, const std::vector<std::filesystem::path>& found,
                                       const std::filesystem::path& folder, const PictureNaming& naming);

// The base-name list of a planned product once its copies were made:
// written[i][j] tells whether copy j of source i was written. A base name
// enters only when its small and big copies were written.
std::vector<std::string> BaseNamesOfCopies(const ProductPicturePlan& plan,
                                           const std::vector<std::vector<bool>>& written);

}  // namespace kestrel
