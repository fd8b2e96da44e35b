// The pictures of a YML catalogue's offers: which address is an offer's small
// picture and which its big one, and the names they are stored under in the
// reading's "Images" folder, offer id + "_smpi.jpg" or "_bigi.jpg", numbered
// "_1_" to "_10_" for further pictures of the offer. The picture step makes only
// the small copy of a "_smpi" file and only the big copies of a "_bigi" file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/yml_records.h"

namespace kestrel {

struct YmlPictureSettings {
    bool siteOrvalis = false;        // SiteOrvalis: a store of the platform, small pictures end in "s"
    std::string PictPrefSmall = "s";  // suffix of a small picture's name in other catalogues
    std::string PictPrefBig;          // suffix of a big picture's name
};

// The text after the last "/", or the whole text when there is none.
std::string UrlFileName(std::string_view url);

// The addresses of one picture's small and big copy; an empty one is not
// fetched.
struct PicturePair {
    std::string small;
    std::string big;
    bool operator==(const PicturePair&) const = default;
};

// Pairs a picture address by the catalogue's rules. Nothing for an address that
// is not http or https, or whose file name's extension is not one of ".jpg",
// ".jpeg", ".png", ".bmp", ".gif" (letter case as written). The partner address
// differs only in the file name (the last path segment).
std::optional<PicturePair> PairPicture(std::string_view url, const YmlPictureSettings& settings);

// The longest offer id (in bytes) whose picture names fit in a file name of
// 255 bytes: the longest of them is id + "_10_smpi.jpg".
inline constexpr std::size_t kMaxPictureIdBytes = 255 - 12;

// An offer id that can name files: not empty, not "." or "..", not longer than
// kMaxPictureIdBytes, and without "/", "\", ":", NUL or another control
// character. An offer whose id cannot gets no pictures; the reading goes on.
bool PictureIdUsable(std::string_view id);

// A name a download is stored under, in the "Images" folder. `again`: the
// name was given before (all ten numbers taken), so the later picture in
// document order is the one that stays.
struct PictureFile {
    std::string name;
    bool again = false;
    bool operator==(const PictureFile&) const = default;
};

// One download: an address and the names it is stored under.
struct PictureJob {
    std::string url;
    std::vector<PictureFile> files;
    bool operator==(const PictureJob&) const = default;
};

// Names the pictures of one reading in document order, so numbering never
// depends on which download ends first or whether it failed. A name given is
// marked by an empty file of that name in `taken` (not in the pictures'
// folder, which only ever holds whole pictures), so the names need no memory,
// whatever the catalogue's size.
class PicturePlanner {
public:
    PicturePlanner(YmlPictureSettings settings, std::filesystem::path taken);

    // The downloads of one offer, in document order. An address wanted twice
    // by the offer (for the small and the big copy, or by two pictures) is one
    // download stored under every name it was given.
    std::vector<PictureJob> Plan(const YmlOffer& offer);

private:
    bool Taken(const std::string& name) const;
    bool Reserve(const std::string& name);
    PictureFile Name(const std::string& id, std::string_view kind);

    YmlPictureSettings settings_;
    std::filesystem::path taken_;
};

}  // namespace kestrel
