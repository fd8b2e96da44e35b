// The visitors' carts: cart lines changed in the last five minutes, by ip, as
// the cart grid of the main window shows them.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/core/grid_content.h"
#include "monitor/core/site_client.h"

namespace monitor {

struct CartRecord {
    std::string ip;       // 15
    std::string referal;  // 100
    std::string user;     // 100
    std::string id;       // 20
    std::string name;     // 100
    std::string price;    // 100
    std::string num;      // 10
    std::string ed_izm;   // 10
    bool operator==(const CartRecord&) const = default;
};

// One record per row, and one more for every "id" beyond the first of the
// reply (an extra "id" opens a record at the end that takes the rest of its
// row). Then a record without ip and referal takes ip, user and referal from
// the nearest later record that has them.
std::vector<CartRecord> CartRecordsFromRows(const std::vector<ReplyRow>& rows);

// The cart grid for the mask ListCart (digits: the five product columns, user,
// ip, referal). With the product columns shown, a record without name and
// quantity is left out.
GridContent CartGrid(const std::vector<CartRecord>& records, std::string_view mask);

struct CartsPoll {
    Exchange exchange;
    std::vector<CartRecord> records;
};
CartsPoll PollCarts(const SiteAccess& access, std::int64_t siteNow, const ClientLimits& limits = {},
                    std::stop_token stop = {});

}  // namespace monitor
