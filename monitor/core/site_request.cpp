/*
 * Builds what the monitor sends to the store: query documents, POST bodies and addresses. The
 * query functions put elements into a QueryDocument, and PostBody joins such a document with the
 * login and password. Addresses take two passes: QueryValue escapes each value, then SiteUrl
 * escapes what a request line cannot hold in the joined string. Text is converted to Windows-1251
 * before it is encoded, because the password codes, Base64 and percent escapes all work on single
 * bytes.
 */
#include "monitor/core/site_request.h"

#include "platform/text/cp1251.h"

namespace monitor {

std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement) {
    // An empty pattern would be found at pos each time without moving it on, and the loop would
    // not end.
    if (pattern.empty()) return std::string(source);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = source.find(pattern, pos);
        if (hit == std::string_view::npos) break;
        out.append(source.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + pattern.size();
    }
    out.append(source.substr(pos));
    return out;
}

std::string EncodePassword(std::string_view passwordBytes) {
    std::string codes;
    for (char c : passwordBytes) {
        // The cast keeps bytes above 127 positive: 0xEF gives 239, not -17.
        codes += std::to_string(static_cast<unsigned char>(c));
        codes += 'O';
    }
    // The replacement runs over the joined codes, where the O after each code keeps an 11 from
    // forming across two bytes. Byte 111 gives 111O, then I1O, and with the tail I1OI10O.
    return ReplaceAll(codes, "11", "I") + "I10O";
}

char Base64Char(unsigned index) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The mask keeps the low six bits, so callers may pass a shifted value with higher bits still
    // set.
    return kAlphabet[index & 63u];
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four groups of six from the top: "foo" gives 25, 38,
        // 61, 47, which is Zm9v.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += Base64Char(v >> 18);
        out += Base64Char(v >> 12);
        out += Base64Char(v >> 6);
        out += Base64Char(v);
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over fills two characters, the second padded with zero bits; two bytes fill
    // three. Padding brings either to four: "f" gives Zg== and "fo" gives Zm8=.
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += Base64Char(v >> 18);
        out += Base64Char(v >> 12);
        out += "==";
    } else if (rest == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += Base64Char(v >> 18);
        out += Base64Char(v >> 12);
        out += Base64Char(v >> 6);
        out += '=';
    }
    return out;
}

std::string Element(std::string_view name, std::string_view text) {
    std::string out;
    out.reserve(name.size() * 2 + text.size() + 5);
    out.append("<").append(name).append(">").append(text).append("</").append(name).append(">");
    return out;
}

std::string QueryDocument(std::string_view elements, bool withDeclaration) {
    std::string out;
    if (withDeclaration) out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    out.append("<orvalis><sql>").append(elements).append("</sql></orvalis>");
    return out;
}

namespace {

std::string PercentEncoded(std::string_view bytes, std::string_view which) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        if (which.find(ch) == std::string_view::npos) {
            out += ch;
            continue;
        }
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        // High half first, then the low half: "+" is 0x2B and becomes %2B.
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

// The percent sign must be in the set, or a literal 100%41 would be decoded to 100A; encoded it is
// 100%2541.
std::string FormValue(std::string_view bytes) { return PercentEncoded(bytes, "%&+"); }

// "#" is added because it would start the fragment and cut the address short.
std::string QueryValue(std::string_view bytes) { return PercentEncoded(bytes, "%&+#"); }

std::string PostBody(const SiteAccess& access, std::string_view document) {
    // EncodePassword yields only digits, O and I, so its result needs no FormValue.
    return "&log=" + FormValue(platform::ToCp1251(access.login)) + "&pas=" +
           EncodePassword(platform::ToCp1251(access.password)) + "&sql=" + FormValue(platform::ToCp1251(document));
}

std::string SiteUrl(std::string_view sitename, std::string_view endpointAndQuery) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string raw = platform::ToCp1251(sitename) + "/" + std::string(endpointAndQuery);
    std::string out;
    out.reserve(raw.size());
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" passes through, so the escapes made by QueryValue are not encoded twice. A blank
        // becomes %20 and byte 0xEC becomes %EC.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string VisitorsQuery(std::int64_t siteNow) {
    // The window is the last 60 seconds of site time: 1000 asks for stamps above 940.
    return QueryDocument(Element("method", "stat") + Element("vars", "*") +
                         Element("where", "timestamp>" + std::to_string(siteNow - 60)) +
                         Element("order", "id desc") + Element("limit", "100"));
}

std::string CartsQuery(std::int64_t siteNow) {
    // The window here is 300 seconds: 1000 asks for dates above 700.
    return QueryDocument(Element("method", "panorel") + Element("vars", "*") +
                         Element("where", "date>" + std::to_string(siteNow - 300)) + Element("order", "ip") +
                         Element("limit", "100"));
}

std::string VisitsQuery(std::int64_t siteNow, int timeUpdate) {
    // timeUpdate counts minutes and is widened before the multiplication, so the product cannot
    // overflow an int. Five minutes at 1000 start at 700.
    const std::int64_t from = siteNow - static_cast<std::int64_t>(timeUpdate) * 60;
    // CDATA lets the condition hold a bare less-than sign, which would otherwise open a tag, as
    // Element does not escape its text.
    return QueryDocument(Element("method", "stat") + Element("vars", "count(id) as num") +
                         Element("where", "<![CDATA[timestamp>" + std::to_string(from) +
                                              " and timestamp<" + std::to_string(siteNow) + "]]>") +
                         Element("limit", "10"));
}

std::string SiteClockQuery() {
    return QueryDocument(Element("from", "table_name2") + Element("method", "select") +
                         Element("vars", "UNIX_TIMESTAMP() as time") + Element("where", "") +
                         Element("order", "") + Element("limit", "0,1"));
}

// Signs, blanks and points are refused as well as letters. The length is not limited, so an
// accepted id may still be too large for an integer type.
bool IsSiteId(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

namespace {

// "&log=" + login + "&pas=" + the Base64 password, the values as QueryValue.
std::string OrderManagerLogin(const SiteAccess& access) {
    // Base64 can contain "+", which a form decoder reads as a blank, so QueryValue has to come
    // after it.
    return "&log=" + QueryValue(platform::ToCp1251(access.login)) + "&pas=" +
           QueryValue(Base64Encode(platform::ToCp1251(access.password)));
}

}  // namespace

std::string OrderListUrl(const SiteAccess& access) {
    // Login and password are escaped before the parts are joined, so the "&" between fields still
    // separates them.
    return SiteUrl(access.sitename,
                   std::string(kOrderManagerEndpoint) + "?command=loadListOrder" + OrderManagerLogin(access));
}

std::string OrderUrl(const SiteAccess& access, std::string_view orderId) {
    return SiteUrl(access.sitename, std::string(kOrderManagerEndpoint) + "?command=loadIdOrder&id=" +
                                        QueryValue(orderId) + OrderManagerLogin(access));
}

}  // namespace monitor
