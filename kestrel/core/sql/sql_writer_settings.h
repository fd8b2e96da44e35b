// What the SQL writer is told by the run's settings.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The settings the writer reads, as the run has them (untrimmed texts; the
// writer trims where the store expects it).
struct SqlWriterSettings {
    bool updateMode = false;           // UpdateTov: UPDATE by article, else INSERT
    std::string valuta = "RUR";        // Valuta; "Игнорировать" writes no currency link
    std::string numTov = "100";        // NumTov: products per file (an integer)
    std::string idCategory;            // IDCategory: default category id
    std::string statusSklad;           // StatusSklad: stock status handling
    std::string namePictFolder = "Image01";  // NamePictFolder: picture folder on the store
    bool newPicture = true;            // NewPicture: add to the gallery, else replace it
    bool ymlInput = false;             // the input is a YML catalogue
    bool createCatelogs = false;       // CreateCatelogs (YML only)
    std::string startIdYml;            // StartIdYML (YML only): id of the run's first product
};

inline constexpr std::string_view kIgnoreCurrency = "Игнорировать";
inline constexpr std::string_view kStockOffSale = "снимать с продаж";
inline constexpr std::string_view kStockOnOrder = "под заказ";
inline constexpr std::string_view kDefaultCategoryId = "1000002";

}  // namespace kestrel
