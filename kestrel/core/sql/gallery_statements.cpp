#include "kestrel/core/sql/gallery_statements.h"

#include "kestrel/core/sql/sql_literal.h"

namespace kestrel {

namespace {
constexpr std::string_view kItemEnd = ",\r\n";
}  // namespace

void AppendPicturePath(std::string& out, std::string_view folder, std::string_view base, std::string_view suffix) {
    std::string path = "/UserFiles/Image/";
    if (!folder.empty()) {
        path += folder;
        path += '/';
    }
    path += base;
    path += suffix;
    AppendSqlLiteralUtf8(out, path);
}

void AppendPictureItems(std::string& out, std::string_view folder, std::string_view base) {
    out += "pic_small=";
    AppendPicturePath(out, folder, base, "s.jpg");
    out += kItemEnd;
    out += "pic_big=";
    AppendPicturePath(out, folder, base, ".jpg");
    out += kItemEnd;
}

void AppendGalleryStatements(std::string& out, std::string_view sep, std::string_view folder,
                             const GalleryOwner& owner, std::span<const std::string> bases) {
    switch (owner.kind) {
        case GalleryOwner::Kind::Article:
            // Cleared first, so that a product missing from the store leaves
            // the previous product's gallery alone.
            out += sep;
            out += "SET @productID := NULL;";
            out += sep;
            out += "SELECT @productID := id from `orvalis_products` where uid=";
            AppendSqlLiteralUtf8(out, owner.value);
            out += ';';
            if (owner.replace) {
                out += sep;
                out += "DELETE from `orvalis_foto` where parent=@productID;";
            }
            break;
        case GalleryOwner::Kind::GivenId:
            // A row inserted with an explicit id leaves LAST_INSERT_ID() alone,
            // so the gallery takes the id that was given.
            out += sep;
            out += "SET @productID := ";
            AppendSqlLiteralUtf8(out, owner.value);
            out += ';';
            break;
        case GalleryOwner::Kind::LastInsert:
            // A product whose INSERT failed must not lend its pictures to the
            // product inserted before it.
            out += sep;
            out += "SET @productID := IF(ROW_COUNT() > 0, LAST_INSERT_ID(), NULL);";
            break;
    }
    for (const std::string& base : bases) {
        out += sep;
        out += "INSERT INTO `orvalis_foto` SET";
        out += sep;
        out += "parent=@productID,";
        out += sep;
        out += "name=";
        AppendPicturePath(out, folder, base, ".jpg");
        out += ';';
    }
}

}  // namespace kestrel
