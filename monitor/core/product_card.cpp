/*
 * Reads a product card out of the site's reply and works out the address of its picture. The reply
 * is a list of "name=value" lines which ValueNoCase searches, and the texts to be shown have their
 * character references decoded. The currency is a second step: CardFromReply keeps its id,
 * CurrencyQuery asks for it and CurrencyName reads that answer. A picture address must pass
 * CardPictureUrl, which holds it to the site's own scheme, host and port.
 */
#include "monitor/core/product_card.h"

#include <cctype>
#include <utility>

#include "monitor/core/html_text.h"
#include "monitor/core/site_request.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

// Scheme and host are kept in lower case and the port is always filled in, so two origins can be
// compared as plain text.
struct Origin {
    std::string scheme, host, port;
};

// scheme://host[:port] of an absolute http or https address; none for anything
// else (user names, odd characters and blanks included).
std::optional<Origin> OriginOf(std::string_view url, std::string* rest = nullptr) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    Origin o;
    o.scheme = platform::AsciiLower(url.substr(0, sep));
    if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
    const std::size_t start = sep + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = url.size();
    std::string_view authority = url.substr(start, end - start);
    if (authority.empty()) return std::nullopt;
    for (char c : authority) {
        const auto u = static_cast<unsigned char>(c);
        // "@" is not among the allowed characters, so an address with a user name before the host
        // is refused.
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return std::nullopt;
    }
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // Colons inside brackets belong to an IPv6 host: "[::1]:8080" has the port 8080, "[::1]" has
    // none.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        o.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        if (!IsSiteId(o.port)) return std::nullopt;
        while (o.port.size() > 1 && o.port[0] == '0') o.port.erase(0, 1);
    }
    // With the default written out, an https address without a port equals the same one with
    // ":443". Leading zeros were dropped above for the same reason.
    if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
    o.host = platform::AsciiLower(authority);
    if (o.host.empty()) return std::nullopt;
    if (rest) *rest = std::string(url.substr(end));
    return o;
}

}  // namespace

std::string CurrencyQuery(std::string_view currencyId) {
    return QueryDocument(Element("method", "select") + Element("from", "table_name24") + Element("vars", "name") +
                         Element("where", "id=" + std::string(currencyId)) + Element("limit", "10"));
}

// The first matching line wins, and the value runs from the first "=", so "name=a=b" gives "a=b".
// A missing name and an empty value look the same to the caller.
std::string ValueNoCase(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && platform::EqualsNoCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

ProductCard CardFromReply(const std::vector<std::string>& lines) {
    ProductCard card;
    const auto shown = [&lines](std::string_view name) { return DecodeCharacterReferences(ValueNoCase(lines, name)); };
    card.name = shown("name");
    // Tags are stripped after decoding, so markup that was sent as "&lt;b&gt;" goes too.
    card.description = StripTags(shown("description"));
    card.uid = shown("uid");
    card.items = shown("items");
    card.ed_izm = shown("ed_izm");
    card.price = shown("price");
    card.price2 = shown("price2");
    card.price3 = shown("price3");
    card.valuta = "руб.";
    const std::string currency = platform::Trim(ValueNoCase(lines, "baseinputvaluta"));
    // Anything but a plain id leaves currencyId unset, and the card stays with "руб.". The check
    // matters because CurrencyQuery puts the id into its condition unchanged.
    if (IsSiteId(currency)) card.currencyId = currency;
    card.picture = platform::Trim(ValueNoCase(lines, "pic_big"));
    return card;
}

std::string CurrencyName(const std::vector<std::string>& lines) {
    return DecodeCharacterReferences(ValueNoCase(lines, "name"));
}

std::optional<std::string> CardPictureUrl(std::string_view sitename, std::string_view picture) {
    const std::string p = platform::Trim(picture);
    if (p.empty()) return std::nullopt;
    for (char c : p)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
    const std::string url = std::string(sitename) + p;
    const auto site = OriginOf(sitename);
    std::string rest;
    const auto target = OriginOf(url, &rest);
    if (!site || !target || site->scheme != target->scheme || site->host != target->host || site->port != target->port)
        return std::nullopt;
    // "a/../../" stays on the site anyway; a path must begin with "/".
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    return url;
}

// Makes no comparison with the site itself, so the address should be one that CardPictureUrl
// returned.
std::optional<std::string> FetchCardPicture(const std::string& url, const ClientLimits& limits,
                                            std::stop_token stop) {
    return GetFromSite(url, limits, std::move(stop));
}

std::optional<std::string> ShownPictureExtension(std::string_view picture) {
    std::string name(picture);
    // The query is cut before the last "/" is looked for, as it may hold slashes and dots of its
    // own: "/p/Pic.JPG?v=a/b.c" gives "Pic.JPG" and then "jpg".
    const std::size_t q = name.find_first_of("?#");
    if (q != std::string::npos) name.erase(q);
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string ext = platform::AsciiLower(name.substr(dot + 1));
    for (const char* shown : {"bmp", "ico", "jpg", "jpeg", "png"})
        if (ext == shown) return ext;
    return std::nullopt;
}

}  // namespace monitor
