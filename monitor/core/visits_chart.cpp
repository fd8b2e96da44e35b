/*
 * Turns a visits reply into one count and keeps the time range that the chart shows. PollVisits
 * posts the query and counts rows only when the exchange ended in a reply, so a failed one leaves
 * the count at 0. VisitsAxis knows nothing of the polls: its caller reports each point, and the
 * range moves from that alone.
 */
#include "monitor/core/visits_chart.h"

#include <charconv>
#include <utility>

namespace monitor {

int VisitCountFromRows(const std::vector<ReplyRow>& rows) {
    int count = 0;
    for (const ReplyRow& row : rows) {
        if (!row.firstText) continue;
        const std::string& text = *row.firstText;
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) count = value;
    }
    return count;
}

void VisitsAxis::Lay(std::int64_t now, std::int64_t windowSeconds) { range_ = {now, now + windowSeconds}; }

void VisitsAxis::AddPoint(std::int64_t now, const platform::DateTime& localNow, std::int64_t windowSeconds) {
    const platform::DateTime today = localNow.DatePart();
    if (!havePoint_ || today > lastDay_) {
        Lay(now, windowSeconds);
    } else if (now > range_.max) {
        // The newest point becomes the right edge: with a 3600 s window ending at 5000, a point at
        // 5500 gives 1900 to 5500.
        range_ = {now - windowSeconds, now};
    }
    havePoint_ = true;
    lastDay_ = today;
}

VisitsPoll PollVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate, const ClientLimits& limits,
                      std::stop_token stop) {
    VisitsPoll out;
    out.exchange = PostQuery(access, kMonitorEndpoint, VisitsQuery(siteNow, timeUpdate), false, limits, std::move(stop));
    if (out.exchange.kind == Exchange::Kind::Reply) out.count = VisitCountFromRows(ParseRows(out.exchange.reply));
    return out;
}

}  // namespace monitor
