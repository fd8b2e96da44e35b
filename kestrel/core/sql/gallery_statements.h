// The picture parts of a product's statements: the picture columns of the
// product row and the gallery rows of `orvalis_foto` that follow it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrel {

// Appends the quoted store path of a picture: "/UserFiles/Image/" + folder +
// "/" (when the folder is not empty) + base + suffix.
void AppendPicturePath(std::string& out, std::string_view folder, std::string_view base, std::string_view suffix);

// Appends the "pic_small" and "pic_big" items of the product row for the
// picture base `base`, each ended by ",\r\n".
void AppendPictureItems(std::string& out, std::string_view folder, std::string_view base);

// Which product the gallery rows belong to.
struct GalleryOwner {
    enum class Kind {
        Article,     // an updated product, looked up by its article
        GivenId,     // a product inserted with an explicit id
        LastInsert,  // the product the statement before inserted
    };
    Kind kind = Kind::LastInsert;
    std::string_view value;   // the article (Article) or the trimmed id (GivenId)
    bool replace = false;     // Article only: the product's earlier gallery goes
};

// Appends the statements that set @productID for `owner` and one gallery row
// per picture base, each statement preceded by `separator`.
void AppendGalleryStatements(std::string& out, std::string_view separator, std::string_view folder,
                             const GalleryOwner& owner, std::span<const std::string> bases);

}  // namespace kestrel
