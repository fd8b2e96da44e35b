// The site's clock: how far the local clock is from the site's, measured once
// by asking the site for its Unix time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "monitor/core/site_client.h"
#include "monitor/core/site_reply.h"

namespace monitor {

// The bias (local Unix time minus the site's) that a clock reply gives: the last
// row whose first element holds more than 9 characters that read as a whole
// number. None when no row does.
std::optional<std::int64_t> BiasFromRows(const std::vector<ReplyRow>& rows, std::int64_t localUnixNow);

// The measured bias, shared by the window and the polls.
class SiteClock {
public:
    bool Measured() const { return measured_.load(); }
    std::int64_t Bias() const { return bias_.load(); }
    void Set(std::int64_t bias) {
        bias_.store(bias);
        measured_.store(true);
    }
    void Forget() { measured_.store(false); }
    // The site's current Unix time by the local clock.
    std::int64_t SiteNow(std::int64_t localUnixNow) const { return localUnixNow - bias_.load(); }

private:
    std::atomic<bool> measured_{false};
    std::atomic<std::int64_t> bias_{0};
};

// One clock exchange with its verdict.
struct ClockPoll {
    Exchange exchange;
    std::optional<std::int64_t> bias;
};
// localUnixNow is read when the reply has come, so the time the request took
// counts toward the site's side, as the site's clock was read then too.
template <typename NowFn>
ClockPoll PollSiteClock(const SiteAccess& access, NowFn localUnixNow, const ClientLimits& limits = {},
                        std::stop_token stop = {}) {
    ClockPoll out;
    out.exchange = PostQuery(access, kXmlEndpoint, SiteClockQuery(), true, limits, std::move(stop));
    if (out.exchange.kind == Exchange::Kind::Reply) out.bias = BiasFromRows(ParseRows(out.exchange.reply), localUnixNow());
    return out;
}

}  // namespace monitor
