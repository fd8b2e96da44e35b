// One exchange with the store's query endpoints, and what it means for the
// poll status (the status bar) and for a window that asks interactively.
#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/site_reply.h"
#include "monitor/core/site_request.h"
#include "platform/net/http_client.h"

namespace monitor {

// Finite limits on every exchange.
struct ClientLimits {
    long connectTimeoutSeconds = 15;
    long totalTimeoutSeconds = 60;
    long long maxReplyBytes = 16ll << 20;
};

// What came of one POST.
struct Exchange {
    enum class Kind {
        Reply,       // a usable, non-empty reply (reply holds it)
        Empty,       // the site answered with nothing (or only blanks)
        HttpStatus,  // the site answered with a status other than 200 (status, statusLine)
        Failure,     // no answer: no connection, a time-out, a broken transfer (message)
        ErrorReply,  // "Login error!", "False table" or "Non xml" (errorReply, as it came)
        Stopped,     // the caller asked to stop
    };
    Kind kind = Kind::Empty;
    std::string reply;       // Windows-1251, trimmed unless the caller kept it whole
    long status = 0;
    std::string statusLine;  // "HTTP/1.1 404 Not Found"
    std::string message;     // Failure: what went wrong (never holding a password)
    std::string errorReply;  // ErrorReply: the reply trimmed, UTF-8
};

// POSTs the body to sitename + "/" + endpoint: Content-Type
// application/x-www-form-urlencoded, no Expect header, no redirect followed.
// The reply is trimmed unless keepWhole. A stop requested through stop ends
// a running exchange early (Kind::Stopped).
Exchange PostQuery(const SiteAccess& access, std::string_view endpoint, std::string_view document,
                   bool keepWhole = false, const ClientLimits& limits = {}, std::stop_token stop = {});

// One GET of url into memory with the monitor's agent: no redirect followed,
// the limits' time-outs, at most limits.maxReplyBytes. None when the site
// could not be reached, answered with another status than 200, or a stop was
// requested meanwhile.
std::optional<std::string> GetFromSite(const std::string& url, const ClientLimits& limits,
                                       std::stop_token stop = {});

// The status line a status code is described with.
std::string StatusLine(long status);

// The poll status that the status bar shows: written by the polls, read by the
// window; the last completed write wins.
struct PollStatus {
    bool connected = false;
    std::string errorText;  // UTF-8, plain text
};

class SharedPollStatus {
public:
    // Applies what an exchange means for the status: a failure or an error
    // reply clears the connection with its text, a usable reply sets it, an
    // empty reply (or a stopped exchange) changes nothing.
    void Apply(const Exchange& exchange);
    PollStatus Get() const;
    void Set(PollStatus status);

private:
    mutable std::mutex mutex_;
    PollStatus status_;
};

// The same rule as a pure function: nullopt when nothing changes.
std::optional<PollStatus> StatusAfter(const Exchange& exchange);

// The text a window shows for a failed interactive query; empty when the
// exchange did not fail.
std::string InteractiveError(const Exchange& exchange);

// An interactive query to xml.php: the flattened rows, or the error text to
// show (the list then empty). A stop requested through stop ends the exchange
// early: no rows and no error then.
struct QueryResult {
    std::vector<std::string> lines;
    std::vector<ReplyRow> rows;  // the same reply by rows
    std::string error;
};
QueryResult QuerySite(const SiteAccess& access, std::string_view document, const ClientLimits& limits = {},
                      std::stop_token stop = {});

}  // namespace monitor
