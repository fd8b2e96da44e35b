// What a YML catalogue holds for an import run: its categories and its offers,
// each a record of fields, so that no character inside a field can move a value
// into another column.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// One category: id, name and parent id. Commas in the name are points; a
// missing or blank parent is "0".
struct YmlCategory {
    std::string id;
    std::string name;
    std::string parent;

    bool operator==(const YmlCategory&) const = default;
};

// One offer: the fields the run maps, commas in name, description and price
// turned into points, and the offer's picture addresses in document order.
struct YmlOffer {
    std::string id;
    std::string name;
    std::string description;
    std::string price;
    std::string categoryId;
    std::vector<std::string> pictures;
    // The names the reader stored the offer's pictures under (in its picture
    // folder), in document order; a picture that could not be fetched has
    // no file of its name.
    std::vector<std::string> pictureFiles;

    bool operator==(const YmlOffer&) const = default;
};

}  // namespace kestrel
