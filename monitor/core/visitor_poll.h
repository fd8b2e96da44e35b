// The active visitors: the last minute's visits, newest first, as the grid of
// the main window shows them.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/core/grid_content.h"
#include "monitor/core/site_client.h"

namespace monitor {

struct StatRecord {
    std::string ip;            // 15 characters
    std::string referer;       // 100, caption "Url"
    std::string referer_host;  // 100, caption "Referer"
    std::string user_agent;    // 100
    bool operator==(const StatRecord&) const = default;
};

// One record per row; leaves at any depth named exactly "ip", "referer",
// "referer_host" or "user_agent" fill their fields. A field a row lacks is empty.
std::vector<StatRecord> StatRecordsFromRows(const std::vector<ReplyRow>& rows);

// The visitors grid for the mask ListStat (digits: ip, Url, Referer, User-Agent).
GridContent StatGrid(const std::vector<StatRecord>& records, std::string_view mask);

struct VisitorsPoll {
    Exchange exchange;
    std::vector<StatRecord> records;  // empty when the exchange failed
};
VisitorsPoll PollVisitors(const SiteAccess& access, std::int64_t siteNow, const ClientLimits& limits = {},
                          std::stop_token stop = {});

// The web address a visitors cell holds, when it holds a valid absolute http or
// https address with a host: the first such address in the text, up to the
// next blank. Empty otherwise.
std::string CellWebAddress(std::string_view cell);

}  // namespace monitor
