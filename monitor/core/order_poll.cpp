/*
 * Turns the replies of the order manager into order records, and these into grid content and an
 * alert text. PollOrders drives it: it fetches the list, converts it with OrderRecordsFromRows,
 * then fetches each listed order by its id and lets AddOrderLines append the lines to the same
 * OrderSet. A line refers to its order by position, so the order list must not be reordered once
 * lines have been added. An order time that is no whole number makes the poll give up its whole
 * set, while a failed fetch of one order does not.
 */
#include "monitor/core/order_poll.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "monitor/core/html_text.h"
#include "monitor/core/settings.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

// Reads an optional sign and 1 to 18 digits after trimming, and gives none for anything else: "
// -42 " gives -42, while "", "+" and "12a" give none. Eighteen digits stay below the limit of a
// 64-bit integer, so the sum in the loop can't overflow. Leading zeros count towards the 18.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    const std::string_view t = platform::TrimView(text);
    std::size_t i = 0;
    bool negative = false;
    // Steps over the sign and notes whether it was a minus: for "-5" i becomes 1 and negative is
    // true.
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.size() || t.size() - i > 18) return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

// The order fields a new line copies from the line before it.
void CopyOrderFields(const OrderDetailRecord& from, OrderDetailRecord& to) {
    // The line's own fields are left out on purpose of the copy: id, num and price stay empty in
    // the new line, so a line sent without a quantity does not show the one before it.
    to.uid = from.uid;
    to.datas = from.datas;
    to.name = from.name;
    to.mail = from.mail;
    to.tel = from.tel;
    to.adres = from.adres;
    to.discount = from.discount;
    to.place = from.place;
    to.place_price = from.place_price;
    to.metod = from.metod;
    to.org_name = from.org_name;
}

}  // namespace

std::string LocalOrderTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // localtime_r gives null when the year does not fit into std::tm. The result is then an empty
    // text, which OrderTimeText passes on as a valid value and not as none.
    if (!localtime_r(&t, &local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d  %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    // The usual text is exactly 20 characters long: 10 for the date, 2 blanks and 8 for the time.
    return FieldText(text, 20);
}

std::optional<std::string> OrderTimeText(std::string_view siteSeconds, std::int64_t bias) {
    const auto seconds = WholeNumber(siteSeconds);
    if (!seconds) return std::nullopt;
    return LocalOrderTime(*seconds + bias);
}

std::optional<std::vector<OrderRecord>> OrderRecordsFromRows(const std::vector<ReplyRow>& rows, std::int64_t bias) {
    std::vector<OrderRecord> orders;
    for (const ReplyRow& row : rows) {
        OrderRecord r;
        for (const ReplyLeaf& leaf : row.leaves) {
            const std::string& n = leaf.name;
            // The id is taken without decoding references, unlike the fields read with ReplyField,
            // and is tested by IsSiteId below before the row is kept.
            if (n == "id") r.id = FieldText(leaf.text, 11);
            else if (n == "uid") r.uid = ReplyField(leaf.text, 15);
            else if (n == "name") r.name = ReplyField(leaf.text, 100);
            else if (n == "mail") r.mail = ReplyField(leaf.text, 100);
            else if (n == "tel") r.tel = ReplyField(leaf.text, 15);
            else if (n == "adres") r.adres = ReplyField(leaf.text, 100);
            else if (n == "num") r.num = ReplyField(leaf.text, 5);
            else if (n == "summa") r.summa = ReplyField(leaf.text, 15);
            else if (n == "datas") {
                auto time = OrderTimeText(leaf.text, bias);
                // This ends the conversion of the whole list, even when the row's own id would
                // have been refused further down.
                if (!time) return std::nullopt;
                r.datas = *time;
            }
        }
        // Only an order the order manager can be asked about is listed.
        if (IsSiteId(r.id)) orders.push_back(std::move(r));
    }
    return orders;
}

bool AddOrderLines(OrderSet& set, int orderIndex, const std::vector<ReplyRow>& rows, std::int64_t bias) {
    std::vector<OrderDetailRecord> lines;
    OrderDetailRecord pending;  // leaves before the first "id"
    // Null for an index outside the list; the lines are then still added, but no listed order is
    // filled. The pointer stays valid during the loop because nothing here adds to or removes from
    // set.orders.
    OrderRecord* order = orderIndex >= 0 && static_cast<std::size_t>(orderIndex) < set.orders.size()
                             ? &set.orders[static_cast<std::size_t>(orderIndex)]
                             : nullptr;
    // Looked up again for each leaf, since an "id" leaf can make the vector grow and move its
    // elements.
    auto current = [&]() -> OrderDetailRecord& { return lines.empty() ? pending : lines.back(); };
    for (const ReplyRow& row : rows) {
        for (const ReplyLeaf& leaf : row.leaves) {
            const std::string& n = leaf.name;
            if (n == "id") {
                if (lines.empty()) {
                    // The first line takes over everything gathered so far, including a num or
                    // price that came before the "id".
                    lines.push_back(pending);
                } else {
                    // Built as a separate record first, so that lines.back() is read before
                    // push_back can move the elements.
                    OrderDetailRecord next;
                    CopyOrderFields(lines.back(), next);
                    lines.push_back(std::move(next));
                }
                lines.back().order_index = orderIndex;
                lines.back().id = FieldText(leaf.text, 11);
                continue;
            }
            OrderDetailRecord& r = current();
            if (n == "uid") r.uid = ReplyField(leaf.text, 15);
            else if (n == "name") r.name = ReplyField(leaf.text, 100);
            else if (n == "mail") r.mail = ReplyField(leaf.text, 100);
            else if (n == "adres") r.adres = ReplyField(leaf.text, 100);
            else if (n == "place") r.place = ReplyField(leaf.text, 200);
            else if (n == "num") r.num = ReplyField(leaf.text, 5);
            else if (n == "price") r.price = ReplyField(leaf.text, 15);
            else if (n == "datas") {
                auto time = OrderTimeText(leaf.text, bias);
                // Nothing has been put into set.details yet, but the listed order may already hold
                // values from earlier leaves. PollOrders clears the whole set in this case.
                if (!time) return false;
                r.datas = *time;
            } else if (n == "tel_code") {
                // tel_code replaces the phone copied from the line before, and tel_name is added
                // to what is there. The order of the two leaves matters: "495" and then "1234567"
                // gives "495 1234567".
                r.tel = ReplyField(leaf.text, 15);
            } else if (n == "tel_name") {
                const std::string name = platform::Trim(DecodeCharacterReferences(leaf.text));
                r.tel = FieldText(platform::Trim(r.tel) + " " + name, 15);
            } else {
                // These four fields live both in the line and in the listed order, so the branch
                // picks a pair of member pointers and stores the value through both. When several
                // lines send such a field, the last one stays in the listed order.
                std::string OrderDetailRecord::*field = nullptr;
                std::string OrderRecord::*listed = nullptr;
                std::size_t capacity = 0;
                if (n == "discount") field = &OrderDetailRecord::discount, listed = &OrderRecord::discount, capacity = 15;
                else if (n == "metod") field = &OrderDetailRecord::metod, listed = &OrderRecord::metod, capacity = 20;
                else if (n == "org_name") field = &OrderDetailRecord::org_name, listed = &OrderRecord::org_name, capacity = 100;
                else if (n == "place_price") field = &OrderDetailRecord::place_price, listed = &OrderRecord::place_price, capacity = 15;
                // Leaves with other names are skipped. The comparison is case-sensitive, so "Name"
                // is not "name".
                if (!field) continue;
                r.*field = ReplyField(leaf.text, capacity);
                if (order) order->*listed = r.*field;
            }
        }
    }
    // Appending waits until all rows have been read, so a failure leaves no half-read order among
    // the details. If no "id" came, lines is empty and pending is dropped.
    for (OrderDetailRecord& line : lines) set.details.push_back(std::move(line));
    return true;
}

// Headers and cells pass the same mask test by the same index d, which keeps each column under its
// caption.
GridContent OrderGrid(const std::vector<OrderRecord>& orders, std::string_view mask) {
    GridContent grid;
    const auto& captions = OrderHeaders();
    for (std::size_t d = 0; d < captions.size(); ++d)
        if (MaskShows(mask, d)) grid.headers.push_back(captions[d]);
    for (const OrderRecord& r : orders) {
        // The order and number of these pointers must match OrderHeaders, because position d is
        // used for both. A new caption needs its field at the same place here.
        const std::string* fields[] = {&r.uid,   &r.datas, &r.mail, &r.name,     &r.org_name, &r.tel,
                                       &r.adres, &r.metod, &r.num,  &r.discount, &r.summa,    &r.place_price};
        std::vector<std::string> row;
        for (std::size_t d = 0; d < captions.size(); ++d)
            if (MaskShows(mask, d)) row.push_back(*fields[d]);
        grid.rows.push_back(std::move(row));
    }
    return grid;
}

std::string NewOrderAlertText(std::size_t orders) {
    const char* plural = orders == 1 ? " новый заказ" : orders >= 2 && orders <= 4 ? " новых заказа" : " новых заказов";
    return "\r\nНа сайте " + std::to_string(orders) + plural + "!";
}

std::optional<std::string> FetchOrderManager(const std::string& url, const ClientLimits& limits,
                                             std::stop_token stop) {
    return GetFromSite(url, limits, std::move(stop));
}

OrdersPoll PollOrders(const SiteAccess& access, std::int64_t bias, const ClientLimits& limits,
                      std::stop_token stop) {
    OrdersPoll out;
    const auto list = FetchOrderManager(OrderListUrl(access), limits, stop);
    // A stop that arrives during the download counts as not listed, even if the reply came in.
    if (!list || stop.stop_requested()) return out;
    out.listed = true;
    auto orders = OrderRecordsFromRows(ParseRows(*list), bias);
    if (!orders) {
        out.converted = false;
        return out;
    }
    out.set.orders = std::move(*orders);
    for (std::size_t i = 0; i < out.set.orders.size(); ++i) {
        // A stop between two orders returns what has been gathered: listed is true, and the
        // remaining orders have no lines.
        if (stop.stop_requested()) return out;
        const auto lines = FetchOrderManager(OrderUrl(access, out.set.orders[i].id), limits, stop);
        if (!lines) continue;
        if (!AddOrderLines(out.set, static_cast<int>(i), ParseRows(*lines), bias)) {
            out.converted = false;
            // The orders fetched before are discarded too, so the caller gets no partial set.
            // listed stays true, which tells this case from a failed list.
            out.set = {};
            return out;
        }
    }
    return out;
}

}  // namespace monitor
