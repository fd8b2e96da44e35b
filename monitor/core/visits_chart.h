// The visits chart: the count of the last interval, and the time axis that
// slides with the clock. Times are absolute (Unix seconds), so points of an
// earlier day stay where they were and never come back into a later window.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "monitor/core/site_client.h"
#include "monitor/core/site_reply.h"
#include "platform/text/date_time.h"

namespace monitor {

// The count a visits reply gives: the last row whose first element reads as a
// whole number; 0 when none does.
int VisitCountFromRows(const std::vector<ReplyRow>& rows);

struct AxisRange {
    std::int64_t min = 0;  // Unix seconds
    std::int64_t max = 0;
};

class VisitsAxis {
public:
    // Lays the axis anew from now over the window (window creation, options).
    void Lay(std::int64_t now, std::int64_t windowSeconds);
    // Where the axis goes for a point at now: laid anew for the first point of
    // a local day, slid forward when now passes the end, else unchanged.
    void AddPoint(std::int64_t now, const platform::DateTime& localNow, std::int64_t windowSeconds);
    AxisRange Range() const { return range_; }

private:
    AxisRange range_;
    bool havePoint_ = false;
    platform::DateTime lastDay_;
};

// One visits exchange with its count (0 when it failed).
struct VisitsPoll {
    Exchange exchange;
    int count = 0;
};
VisitsPoll PollVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate, const ClientLimits& limits = {},
                      std::stop_token stop = {});

}  // namespace monitor
