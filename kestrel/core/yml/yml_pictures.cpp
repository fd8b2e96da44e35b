/*
 * Turns an offer's picture addresses into download jobs with fixed file names. Plan checks the
 * offer id, lets PairPicture derive the small and big address, and has Name reserve a file name
 * for each. The names given are remembered as marker files in taken_, so numbering follows the
 * order of the Plan calls and needs them in document order.
 */
#include "kestrel/core/yml/yml_pictures.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/text/text.h"
#include "platform/files/atomic_file.h"

namespace kestrel {

namespace {

constexpr std::string_view kPictureExtensions[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif"};
// kMaxPictureIdBytes allows for two digits here; a larger number would make names longer than it
// reckons with.
constexpr int kMaxNumber = 10;

// An empty suffix matches every name, which PairPicture's choice of branch depends on.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool WebAddress(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    return platform::EqualsNoCase(scheme, "http") || platform::EqualsNoCase(scheme, "https");
}

}  // namespace

std::string UrlFileName(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::optional<PicturePair> PairPicture(std::string_view url, const YmlPictureSettings& settings) {
    if (!WebAddress(url)) return std::nullopt;
    const std::string name = UrlFileName(url);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    // A view into name, compared exactly. A query counts as part of it: "a.jpg?v=2" gives
    // ".jpg?v=2", which is not in the list.
    const std::string_view ext = std::string_view(name).substr(dot);
    bool known = false;
    for (std::string_view e : kPictureExtensions) known = known || ext == e;
    if (!known) return std::nullopt;
    const std::string base = name.substr(0, dot);
    // Only the file name changes; the folders of the address stay as written.
    const std::string_view folder = url.substr(0, url.size() - name.size());
    auto other = [&](std::string_view otherBase) {
        std::string s(folder);
        s += otherBase;
        s += ext;
        return s;
    };
    const std::string self(url);
    PicturePair p;
    const std::string smallSuffix = platform::Trim(settings.PictPrefSmall);
    const std::string bigSuffix = platform::Trim(settings.PictPrefBig);
    // Here the last letter alone decides: "12s.jpg" is small with big "12.jpg", and "12.jpg" is
    // big with small "12s.jpg".
    if (settings.siteOrvalis) {
        if (EndsWith(base, "s")) {
            p.small = self;
            p.big = other(std::string_view(base).substr(0, base.size() - 1));
        } else {
            p.big = self;
            p.small = other(base + "s");
        }
    } else if (EndsWith(base, smallSuffix)) {
        p.small = self;
        // With the default suffixes "s" and "", "12s.jpg" comes here and gets big "12.jpg", while
        // "12.jpg" matches the empty big suffix and serves as both copies.
        p.big = other(std::string_view(base).substr(0, base.size() - smallSuffix.size()));
    } else if (EndsWith(base, bigSuffix)) {
        p.big = self;
        p.small = other(std::string_view(base).substr(0, base.size() - bigSuffix.size()));
    } else {
        p.big = self;
    }
    return p;
}

bool PictureIdUsable(std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.size() > kMaxPictureIdBytes) return false;
    // The bytes are taken as unsigned, or those of UTF-8 letters could be negative and fail the
    // test against 0x20.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

PicturePlanner::PicturePlanner(YmlPictureSettings settings, std::filesystem::path taken)
    : settings_(std::move(settings)), taken_(std::move(taken)) {}

bool PicturePlanner::Taken(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(taken_ / name, ec);
}

// Marks the name as given; false when it was given before.
bool PicturePlanner::Reserve(const std::string& name) {
    try {
        // Creating the marker is also the test, so no separate look-up is needed.
        platform::OutputFile::CreateNew(taken_ / name).Close();
    } catch (const platform::FileWriteError& e) {
        if (e.code() == EEXIST) return false;
        // Other errors must not pass for a taken name, or a full disk would run through all the
        // numbers and end in a rewrite.
        throw std::filesystem::filesystem_error("cannot create the file", taken_ / name,
                                                std::error_code(e.code(), std::generic_category()));
    }
    return true;
}

PictureFile PicturePlanner::Name(const std::string& id, std::string_view kind) {
    std::string plain = id + std::string(kind) + ".jpg";
    if (Reserve(plain)) return {plain, false};
    // For id "12" and "_smpi" the names run "12_smpi.jpg", "12_1_smpi.jpg" up to "12_10_smpi.jpg";
    // the twelfth picture gets the plain name again.
    for (int n = 1; n <= kMaxNumber; ++n) {
        std::string numbered = id + "_" + std::to_string(n) + std::string(kind) + ".jpg";
        if (Reserve(numbered)) return {numbered, false};
    }
    return {plain, true};  // all ten taken: the plain name is written again
}

std::vector<PictureJob> PicturePlanner::Plan(const YmlOffer& offer) {
    std::vector<PictureJob> jobs;
    if (!PictureIdUsable(offer.id)) return jobs;
    auto add = [&jobs](const std::string& url, PictureFile file) {
        for (PictureJob& j : jobs) {
            if (j.url == url) {
                j.files.push_back(std::move(file));
                return;
            }
        }
        jobs.push_back({url, {std::move(file)}});
    };
    for (const std::string& url : offer.pictures) {
        const std::optional<PicturePair> pair = PairPicture(url, settings_);
        // An address that is skipped uses up no number.
        if (!pair) continue;
        // If both addresses are the same, add joins them into one job with a "_smpi" and a "_bigi"
        // name.
        if (!pair->small.empty()) add(pair->small, Name(offer.id, "_smpi"));
        if (!pair->big.empty()) add(pair->big, Name(offer.id, "_bigi"));
    }
    return jobs;
}

}  // namespace kestrel
