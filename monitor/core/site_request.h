// What the monitor sends to the store: the password encodings, the POST body
// with its query document, the poll queries and the order manager's addresses.
// Everything here is Windows-1251 bytes as they go on the wire. The store reads
// the body and the query strings as forms, so inside their values only the
// bytes a form decoder would change or split at are percent-encoded ("%", "&",
// "+", and "#" in an address); every other byte goes as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

// The store's three addresses, relative to the site address.
inline constexpr char kMonitorEndpoint[] = "base-xml-manager/1c/monitor.php";
inline constexpr char kXmlEndpoint[] = "base-xml-manager/1c/xml.php";
inline constexpr char kOrderManagerEndpoint[] = "orderManager/orderManagerXml2.php";
// The agent string of the order manager's GET requests.
inline constexpr char kAgent[] = "MonitorOrvalis";

// What the client needs of the settings: a copy travels with every request.
struct SiteAccess {
    std::string sitename;  // UTF-8, without a trailing "/"
    std::string login;     // UTF-8
    std::string password;  // UTF-8, the password itself
};

// Every occurrence of pattern replaced, scanning from the left; an empty
// pattern changes nothing.
std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement);

// The password of the "&pas=" field: each byte's decimal code and "O", every
// "11" then written "I", and "I10O" at the end ("abc" -> "97O98O99OI10O").
std::string EncodePassword(std::string_view passwordBytes);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
char Base64Char(unsigned index);
std::string Base64Encode(std::string_view bytes);

// One element of a query document: <name>text</name>, text as it is.
std::string Element(std::string_view name, std::string_view text);
// "<orvalis><sql>" + elements + "</sql></orvalis>", optionally after the XML
// declaration.
std::string QueryDocument(std::string_view elements, bool withDeclaration = false);

// A value of the POST body: "%", "&" and "+" as %25, %26 and %2B.
std::string FormValue(std::string_view bytes);
// A value of an address's query string: "%", "&", "+" and "#" as %25, %26, %2B
// and %23.
std::string QueryValue(std::string_view bytes);

// "&log=" + login + "&pas=" + EncodePassword(password) + "&sql=" + document, in
// Windows-1251, the login and the document as FormValue.
std::string PostBody(const SiteAccess& access, std::string_view document);

// sitename + "/" + endpoint, in Windows-1251 with only the bytes that a request
// line cannot hold (controls, blank, bytes above 0x7E) percent-escaped.
std::string SiteUrl(std::string_view sitename, std::string_view endpointAndQuery);

// The poll queries. siteNow is the site's Unix time (local Unix time minus the
// bias).
std::string VisitorsQuery(std::int64_t siteNow);
std::string CartsQuery(std::int64_t siteNow);
std::string VisitsQuery(std::int64_t siteNow, int timeUpdate);
std::string SiteClockQuery();

// A site id (of an order, a product, a category, a currency) that may go into
// a query or an address: a non-empty run of decimal digits.
bool IsSiteId(std::string_view id);

// The order manager's GET addresses; the id, the login and the Base64
// password as QueryValue.
std::string OrderListUrl(const SiteAccess& access);
std::string OrderUrl(const SiteAccess& access, std::string_view orderId);

}  // namespace monitor
