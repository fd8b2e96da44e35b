/*
 * Asks the site for cart lines, turns the reply's named leaves into records and lays records out
 * as grid text under a column mask. PollCarts does the exchange and the parsing; CartGrid works
 * separately on records already made, without touching the network. Field lengths are cut while
 * records are filled, so the grid copies the texts as they stand.
 */
#include "monitor/core/cart_poll.h"

#include <utility>

#include "monitor/core/settings.h"
#include "platform/text/text.h"

namespace monitor {

std::vector<CartRecord> CartRecordsFromRows(const std::vector<ReplyRow>& rows) {
    std::vector<CartRecord> records(rows.size());
    std::size_t idCount = 0;
    std::size_t current = 0;
    // A row after one that opened a record at the end starts past it: it gets
    // a record of its own rather than writing nowhere.
    auto at = [&records, &current]() -> CartRecord& {
        if (current >= records.size()) {
            records.emplace_back();
            current = records.size() - 1;
        }
        return records[current];
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (const ReplyLeaf& leaf : rows[row].leaves) {
            if (leaf.name == "id") {
                // The list grows only when as many ids have been read as there are records. With
                // one row holding id 7, name A, id 8, name B, the first id goes to record 0; at
                // the second, size 1 <= idCount 1, so record 1 is opened and takes 8 and B.
                if (records.size() <= idCount) {
                    records.emplace_back();
                    current = records.size() - 1;
                }
                ++idCount;
                // The id is only trimmed and cut; unlike the fields below, its character
                // references are not decoded.
                at().id = FieldText(leaf.text, 20);
                continue;
            }
            std::string CartRecord::*field = nullptr;
            std::size_t capacity = 0;
            if (leaf.name == "ip") field = &CartRecord::ip, capacity = 15;
            else if (leaf.name == "referal") field = &CartRecord::referal, capacity = 100;
            else if (leaf.name == "user") field = &CartRecord::user, capacity = 100;
            else if (leaf.name == "name") field = &CartRecord::name, capacity = 100;
            else if (leaf.name == "price") field = &CartRecord::price, capacity = 100;
            else if (leaf.name == "num") field = &CartRecord::num, capacity = 10;
            else if (leaf.name == "ed_izm") field = &CartRecord::ed_izm, capacity = 10;
            // Unknown leaves are dropped before at() is called, so they cannot open a record by
            // themselves.
            if (!field) continue;
            at().*field = ReplyField(leaf.text, capacity);
        }
        ++current;
    }
    if (!records.empty()) {
        std::size_t source = records.size() - 1;
        // Walks backwards so that the nearest later record with an ip or referal is already known.
        // If only the last of three has an ip, the first two take its ip, user and referal, and a
        // user of their own is overwritten. The test i-- > 0 reaches index 0 without wrapping the
        // unsigned counter.
        for (std::size_t i = records.size(); i-- > 0;) {
            CartRecord& r = records[i];
            if (!r.ip.empty() || !r.referal.empty()) {
                source = i;
            } else if (source != i) {
                r.ip = records[source].ip;
                r.user = records[source].user;
                r.referal = records[source].referal;
            }
        }
    }
    return records;
}

GridContent CartGrid(const std::vector<CartRecord>& records, std::string_view mask) {
    GridContent grid;
    const bool products = MaskShows(mask, 0);
    if (products) grid.headers = CartProductHeaders();
    for (std::size_t d = 1; d < 4; ++d)
        if (MaskShows(mask, d)) grid.headers.push_back(CartHeaders()[d]);
    for (const CartRecord& r : records) {
        std::vector<std::string> row;
        if (products) {
            // Applies only while the product columns show; with them hidden, a record without name
            // and quantity still gives a row.
            if (platform::TrimView(r.name).empty() && platform::TrimView(r.num).empty()) continue;
            row = {r.id, r.name, r.price, r.num, r.ed_izm};
        }
        // This order must match the header order for digits 1 to 3. With mask "0101" a row holds
        // just user and referal.
        const std::string* visitor[] = {&r.user, &r.ip, &r.referal};
        for (std::size_t d = 1; d < 4; ++d)
            if (MaskShows(mask, d)) row.push_back(*visitor[d - 1]);
        grid.rows.push_back(std::move(row));
    }
    return grid;
}

CartsPoll PollCarts(const SiteAccess& access, std::int64_t siteNow, const ClientLimits& limits,
                    std::stop_token stop) {
    CartsPoll out;
    out.exchange = PostQuery(access, kMonitorEndpoint, CartsQuery(siteNow), false, limits, std::move(stop));
    // Records are filled only from a real reply. After any other outcome they stay empty, so
    // callers need exchange.kind to tell a failed poll from empty carts.
    if (out.exchange.kind == Exchange::Kind::Reply) out.records = CartRecordsFromRows(ParseRows(out.exchange.reply));
    return out;
}

}  // namespace monitor
