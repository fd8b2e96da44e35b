/*
 * Asks the site for its recent visitors, turns the reply rows into records and lays those out as a
 * grid whose columns a mask selects. PollVisitors makes the request and fills the records only
 * from a proper reply; StatGrid then works on the records alone. CellWebAddress stands apart: it
 * takes the text of a cell and returns the web address in it that may be opened, or an empty
 * string.
 */
#include "monitor/core/visitor_poll.h"

#include <cctype>
#include <utility>

#include "monitor/core/settings.h"
#include "platform/text/text.h"

namespace monitor {

std::vector<StatRecord> StatRecordsFromRows(const std::vector<ReplyRow>& rows) {
    // One record per row, created empty, so a field missing from a row stays blank.
    std::vector<StatRecord> records(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        StatRecord& r = records[i];
        for (const ReplyLeaf& leaf : rows[i].leaves) {
            // Fifteen characters hold the longest dotted IPv4 address; a longer IPv6 address is
            // cut. If a name occurs twice in a row, the later leaf wins.
            if (leaf.name == "ip") r.ip = ReplyField(leaf.text, 15);
            else if (leaf.name == "referer") r.referer = ReplyField(leaf.text, 100);
            else if (leaf.name == "referer_host") r.referer_host = ReplyField(leaf.text, 100);
            else if (leaf.name == "user_agent") r.user_agent = ReplyField(leaf.text, 100);
        }
    }
    return records;
}

GridContent StatGrid(const std::vector<StatRecord>& records, std::string_view mask) {
    GridContent grid;
    const auto& captions = StatHeaders();
    for (std::size_t d = 0; d < captions.size(); ++d)
        if (MaskShows(mask, d)) grid.headers.push_back(captions[d]);
    for (const StatRecord& r : records) {
        // The order must match StatHeaders, and there must be an entry for each caption, because
        // one index d serves captions, mask and fields.
        const std::string* fields[] = {&r.ip, &r.referer, &r.referer_host, &r.user_agent};
        std::vector<std::string> row;
        for (std::size_t d = 0; d < captions.size(); ++d)
            if (MaskShows(mask, d)) row.push_back(*fields[d]);
        grid.rows.push_back(std::move(row));
    }
    return grid;
}

VisitorsPoll PollVisitors(const SiteAccess& access, std::int64_t siteNow, const ClientLimits& limits,
                          std::stop_token stop) {
    VisitorsPoll out;
    out.exchange = PostQuery(access, kMonitorEndpoint, VisitorsQuery(siteNow), false, limits, std::move(stop));
    // For any other outcome the records stay empty, and the caller tells that from a site without
    // visitors by exchange.kind.
    if (out.exchange.kind == Exchange::Kind::Reply) out.records = StatRecordsFromRows(ParseRows(out.exchange.reply));
    return out;
}

namespace {

bool ValidHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // std::isalnum is undefined for negative values, so the byte is made unsigned first. Bytes
        // from 0x80 up are let through for host names in national letters.
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || u >= 0x80)) return false;
    }
    return true;
}

}  // namespace

std::string CellWebAddress(std::string_view cell) {
    // Only ASCII letters change, so positions found in the lower-case copy also hold in the cell,
    // and the address keeps its own case.
    const std::string lower = platform::AsciiLower(cell);
    std::size_t best = std::string::npos;
    for (const char* scheme : {"http://", "https://"}) {
        const std::size_t at = lower.find(scheme);
        // The earliest address wins, whichever scheme it has.
        if (at != std::string::npos && (best == std::string::npos || at < best)) best = at;
    }
    if (best == std::string::npos) return {};
    std::size_t end = best;
    while (end < cell.size() && static_cast<unsigned char>(cell[end]) > 0x20) ++end;
    const std::string address(cell.substr(best, end - best));
    const std::size_t hostStart = address.find("://") + 3;
    std::size_t hostEnd = address.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = address.size();
    std::string_view authority = std::string_view(address).substr(hostStart, hostEnd - hostStart);
    if (authority.find('@') != std::string_view::npos) return {};  // no user names in what we open
    if (!ValidHost(authority)) return {};
    return address;
}

}  // namespace monitor
