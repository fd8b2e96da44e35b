// The store's new orders: the order manager's list and the lines of every
// listed order, as the order grid of the main window and the order view show
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/core/grid_content.h"
#include "monitor/core/site_client.h"

namespace monitor {

// One listed order.
struct OrderRecord {
    std::string id;           // 11, the site's id (digits only)
    std::string uid;          // 15, "Номер"
    std::string datas;        // 20, the order time in local time
    std::string mail;         // 100
    std::string name;         // 100
    std::string org_name;     // 100, from the order's lines
    std::string tel;          // 15
    std::string adres;        // 100
    std::string metod;        // 20, from the order's lines
    std::string num;          // 5
    std::string discount;     // 15, from the order's lines
    std::string summa;        // 15
    std::string place_price;  // 15, from the order's lines
    bool operator==(const OrderRecord&) const = default;
};

// One line of one order, with a copy of its order's fields.
struct OrderDetailRecord {
    int order_index = 0;  // position of the order in the list
    std::string uid;      // 15
    std::string datas;    // 20
    std::string mail;     // 100
    std::string name;     // 100
    std::string org_name; // 100
    std::string org_inn;  // 20, not sent by the order manager
    std::string org_kpp;  // 20, not sent by the order manager
    std::string tel;      // 15
    std::string adres;    // 100
    std::string metod;    // 20
    std::string discount; // 15
    std::string id;       // 11, the product
    std::string product_name;  // 200, not sent: the order view asks the site
    std::string place;    // 200, the delivery
    std::string num;      // 5
    std::string price;    // 15
    std::string place_price;  // 15
    bool operator==(const OrderDetailRecord&) const = default;
};

// The result of one poll: the list and the lines of all its orders.
struct OrderSet {
    std::vector<OrderRecord> orders;
    std::vector<OrderDetailRecord> details;
};

// Unix seconds (UTC) as the local "dd.MM.yyyy  hh:nn:ss".
std::string LocalOrderTime(std::int64_t unixSeconds);

// An order time as the site sends it (its own Unix seconds) in local time: the
// bias (local Unix time minus the site's) is added. None when the text is no
// whole number.
std::optional<std::string> OrderTimeText(std::string_view siteSeconds, std::int64_t bias);

// The list rows; a row whose id is not a site id is left out. None when an
// order time is no whole number (the poll then changes nothing).
std::optional<std::vector<OrderRecord>> OrderRecordsFromRows(const std::vector<ReplyRow>& rows, std::int64_t bias);

// Adds the lines of the order at orderIndex from its detail reply: every "id"
// begins a line, which starts as a copy of the order fields of the line before
// it; leaves before the first "id" belong to the first line. "discount",
// "metod", "org_name" and "place_price" also go into the listed order. A reply
// without an "id" adds nothing. False when an order time is no whole number.
bool AddOrderLines(OrderSet& set, int orderIndex, const std::vector<ReplyRow>& rows, std::int64_t bias);

// The order grid for the mask ListOrder (twelve digits, OrderHeaders).
GridContent OrderGrid(const std::vector<OrderRecord>& orders, std::string_view mask);

// "\r\nНа сайте " + n + " новый заказ" / " новых заказа" / " новых заказов" + "!".
std::string NewOrderAlertText(std::size_t orders);

struct OrdersPoll {
    bool converted = true;  // false: an order time was no whole number; nothing to show
    bool listed = false;    // the list was fetched
    OrderSet set;
};

// Fetches the list, then the lines of every listed order, one after the other.
// A failed list gives an empty set; a failed order keeps that order without
// lines. Nothing touches the poll status.
OrdersPoll PollOrders(const SiteAccess& access, std::int64_t bias, const ClientLimits& limits = {},
                      std::stop_token stop = {});

// One GET of the order manager into memory with the monitor's agent; none when
// the site could not be reached, answered with another status than 200, or a
// stop was requested.
std::optional<std::string> FetchOrderManager(const std::string& url, const ClientLimits& limits,
                                             std::stop_token stop);

}  // namespace monitor
