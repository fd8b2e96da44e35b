// One product of the store as the product card shows it.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/site_client.h"

namespace monitor {

struct ProductCard {
    std::string name, description, uid, items, ed_izm, valuta, price, price2, price3;
    std::string currencyId;  // the product's currency, when it is a site id
    std::string picture;     // "pic_big", trimmed
};

// The currency query of the card.
std::string CurrencyQuery(std::string_view currencyId);

// The card from the product reply's lines (names looked up without regard to
// case; texts as shown, with their character references decoded; the
// description then without markup); the currency starts as "руб.".
ProductCard CardFromReply(const std::vector<std::string>& lines);

// The currency's name from the currency reply's lines, as shown.
std::string CurrencyName(const std::vector<std::string>& lines);

// Looks a value up by name without regard to case; "" when missing.
std::string ValueNoCase(const std::vector<std::string>& lines, std::string_view name);

// The picture's address: the site address followed by the picture path, when
// that address is on the site's own scheme, host and port; none otherwise.
std::optional<std::string> CardPictureUrl(std::string_view sitename, std::string_view picture);

// The picture's bytes from url (Windows-1251; no redirect followed, finite
// time-outs, at most limits.maxReplyBytes); none when the fetch failed, the
// site answered with a status other than 200, or a stop was requested
// meanwhile.
std::optional<std::string> FetchCardPicture(const std::string& url, const ClientLimits& limits,
                                            std::stop_token stop = {});

// The extension of the picture's file name (lower case, without the dot), when
// it is one the card shows: bmp, ico, jpg, jpeg, png.
std::optional<std::string> ShownPictureExtension(std::string_view picture);

}  // namespace monitor
