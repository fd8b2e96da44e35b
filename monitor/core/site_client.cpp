/*
 * Carries out one HTTP exchange with the shop's site and sorts what came of it into a value that
 * callers can switch on. PostQuery fills an Exchange, which StatusAfter reads for the poll status
 * and InteractiveError for a window waiting for an answer. QuerySite chains the POST, the error
 * text and the parsing into rows. GetFromSite is the plainer path and folds all failures into
 * nullopt. The state that outlives a call is held in SharedPollStatus, behind its mutex.
 */
#include "monitor/core/site_client.h"

#include <utility>

#include "platform/text/cp1251.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

const char* ReasonPhrase(long status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

}  // namespace

// The line is rebuilt from the code alone, so the version and phrase are fixed and not those the
// server sent. 404 gives "HTTP/1.1 404 Not Found"; a code outside the table, such as 418, gives
// "HTTP/1.1 418" with no trailing blank.
std::string StatusLine(long status) {
    std::string line = "HTTP/1.1 " + std::to_string(status);
    const std::string reason = ReasonPhrase(status);
    if (!reason.empty()) line += " " + reason;
    return line;
}

namespace {

// The common options of the monitor's exchanges: no redirect followed, the
// limits' time-outs and size, the stop.
platform::NetOptions SiteOptions(const ClientLimits& limits, std::stop_token stop) {
    platform::NetOptions options;
    // With no redirect followed, a 302 reaches the callers as a status, and they report it as a
    // wrong site address.
    options.maxRedirects = 0;
    options.connectTimeoutSeconds = limits.connectTimeoutSeconds;
    options.totalTimeoutSeconds = limits.totalTimeoutSeconds;
    options.maxBytes = limits.maxReplyBytes;
    options.stop = std::move(stop);
    return options;
}

// Gathers an answer into body; more than limits.maxReplyBytes ends the exchange.
platform::BodySink ReplySink(std::string& body, const ClientLimits& limits) {
    // Both captures are references, so body and limits must outlive the transfer that uses this
    // sink.
    return [&body, &limits](std::string_view bytes) {
        // The check comes before the append, so body never grows past the limit; a chunk that
        // would cross it is refused whole. A limit of 0 or less turns the check off.
        if (limits.maxReplyBytes > 0 && static_cast<long long>(body.size() + bytes.size()) > limits.maxReplyBytes)
            return false;
        body.append(bytes);
        return true;
    };
}

}  // namespace

Exchange PostQuery(const SiteAccess& access, std::string_view endpoint, std::string_view document, bool keepWhole,
                   const ClientLimits& limits, std::stop_token stop) {
    Exchange out;
    // The stop token is passed as a copy, because it is asked again after the transfer.
    platform::NetOptions options = SiteOptions(limits, stop);
    options.agent.clear();  // the POST requests carry the client's default (none)
    options.noCache = false;
    const std::string body = PostBody(access, document);
    std::string response;
    platform::Transfer transfer(SiteUrl(access.sitename, endpoint), options);
    transfer.SetPostBody(body, "application/x-www-form-urlencoded");
    // A header name with nothing after the colon makes libcurl leave that header out.
    transfer.AddHeader("Expect:");
    transfer.SetBodySink(ReplySink(response, limits));
    const platform::NetResult result = transfer.Perform();
    // This has to come before the check of result.ok: a stopped transfer may also come back as not
    // ok, and would then be taken for a lost connection. A reply that completed just before the
    // stop is dropped as well.
    if (stop.stop_requested()) {
        out.kind = Exchange::Kind::Stopped;
        return out;
    }
    // ok speaks only of the transfer itself; a 404 that arrived in full is ok and is sorted out by
    // its status below.
    if (!result.ok) {
        out.kind = Exchange::Kind::Failure;
        out.message = "Ошибка обмена с сайтом: " + platform::RussianNetReason(result);
        return out;
    }
    if (result.status != 200) {
        out.kind = Exchange::Kind::HttpStatus;
        out.status = result.status;
        out.statusLine = StatusLine(result.status);
        return out;
    }
    out.reply = keepWhole ? response : platform::Trim(response);
    if (IsErrorReply(out.reply)) {
        out.kind = Exchange::Kind::ErrorReply;
        // The error text is trimmed and converted to UTF-8 even when keepWhole is set, and reply
        // is cleared so that it cannot pass for data.
        out.errorReply = platform::FromCp1251(platform::TrimView(out.reply));
        out.reply.clear();
        return out;
    }
    // Blankness is judged on the trimmed view, so a reply of "\r\n" kept whole is still Empty.
    out.kind = platform::TrimView(out.reply).empty() ? Exchange::Kind::Empty : Exchange::Kind::Reply;
    if (out.kind == Exchange::Kind::Empty) out.reply.clear();
    return out;
}

std::optional<std::string> GetFromSite(const std::string& url, const ClientLimits& limits, std::stop_token stop) {
    platform::NetOptions options = SiteOptions(limits, stop);
    options.agent = kAgent;
    std::string body;
    const platform::NetResult result = platform::HttpGet(url, options, ReplySink(body, limits));
    if (stop.stop_requested() || !result.ok || result.status != 200) return std::nullopt;
    return body;
}

std::optional<PollStatus> StatusAfter(const Exchange& exchange) {
    switch (exchange.kind) {
        case Exchange::Kind::Reply:
            return PollStatus{true, {}};
        case Exchange::Kind::HttpStatus:
            if (exchange.status == 302) return PollStatus{false, "Неверный адрес сайта" + exchange.statusLine};
            if (exchange.status == 404) return PollStatus{false, "Неверный адрес сайта!" + exchange.statusLine};
            // Other statuses clear the connection without a text, whereas InteractiveError gives a
            // window the status line for them.
            return PollStatus{false, {}};
        case Exchange::Kind::Failure:
            return PollStatus{false, {}};
        case Exchange::Kind::ErrorReply:
            return PollStatus{false, exchange.errorReply};
        case Exchange::Kind::Empty:
        case Exchange::Kind::Stopped:
            break;
    }
    return std::nullopt;
}

void SharedPollStatus::Apply(const Exchange& exchange) {
    // StatusAfter reads nothing but its argument, so the lock is left to Set, which replaces flag
    // and text together. A reader therefore never sees the flag of one write with the text of
    // another.
    if (auto next = StatusAfter(exchange)) Set(std::move(*next));
}

PollStatus SharedPollStatus::Get() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void SharedPollStatus::Set(PollStatus status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

std::string InteractiveError(const Exchange& exchange) {
    switch (exchange.kind) {
        case Exchange::Kind::HttpStatus:
            if (exchange.status == 302) return "Неверный адрес сайта" + exchange.statusLine;
            if (exchange.status == 404) return "Неверный адрес сайта!" + exchange.statusLine;
            return exchange.statusLine;
        case Exchange::Kind::Failure:
            return exchange.message;
        case Exchange::Kind::ErrorReply:
            return exchange.errorReply;
        // Reply, Empty and Stopped end here; an empty text means there is no error to show.
        default:
            return {};
    }
}

QueryResult QuerySite(const SiteAccess& access, std::string_view document, const ClientLimits& limits,
                      std::stop_token stop) {
    QueryResult out;
    const Exchange exchange = PostQuery(access, kXmlEndpoint, document, false, limits, std::move(stop));
    out.error = InteractiveError(exchange);
    // The kind is tested too because Empty and Stopped also have no error text; they leave rows
    // and lines empty.
    if (out.error.empty() && exchange.kind == Exchange::Kind::Reply) {
        out.rows = ParseRows(exchange.reply);
        out.lines = FlattenRows(out.rows);
    }
    return out;
}

}  // namespace monitor
