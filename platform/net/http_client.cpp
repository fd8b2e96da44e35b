/*
 * Runs HTTP and FTP exchanges on libcurl and turns each outcome into a NetResult whose error text
 * has the known secrets masked. A Transfer gathers options, headers and secrets in its constructor
 * and setters, and goes to the network only in Perform; a setup failure is remembered and reported
 * there. While curl runs, static callbacks get the Transfer back through a void pointer and hand
 * bytes to the sink or take them from the source. HttpGet and HttpPost wrap one Transfer, while
 * HttpPostForm makes a new one for each redirect it accepts.
 */
#include "platform/net/http_client.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/text/text.h"

namespace platform {

namespace {

// The scheme of url in lower case, or "" when it names none.
std::string SchemeOf(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    for (const char c : url.substr(0, colon)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        if (!ok) return {};
    }
    return AsciiLower(url.substr(0, colon));
}

// Position and length of the "user:password@" part of url (length 0 when none).
std::pair<std::size_t, std::size_t> UserInfoOf(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {0, 0};
    const std::size_t start = colon + 3;
    // User info can stand only before the first "/", "?" or "#", so an "@" in a path or query is
    // not taken for its end.
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = url.size();
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return {start, 0};
    return {start, at + 1};
}

// Turns each "%" followed by two hex digits into one byte and leaves any other "%" as it stands:
// "%41%4" becomes "A%4". The constructor uses it to learn the plain form of a password written in
// a URL.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            // Skips the two digits; the loop itself steps over the "%".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Replaces from left to right and goes on after the inserted text, so a replacement that contains
// the searched text cannot loop: "a" replaced by "aa" ends after one pass. An empty search text
// would match everywhere, hence the early return.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

// Builds the comma-separated list that curl's protocol options expect: http and https on, ftp off
// gives "http,https". With all off it is "", which the constructor takes as a reason not to follow
// redirects.
std::string JoinProtocols(bool http, bool https, bool ftp) {
    std::string list;
    auto add = [&list](bool on, const char* name) {
        if (!on) return;
        if (!list.empty()) list += ',';
        list += name;
    };
    add(http, "http");
    add(https, "https");
    add(ftp, "ftp");
    return list;
}

// Scheme, host and port of an absolute URL (the port the scheme implies when
// none is written); false when it is no such URL.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    std::string Text() const { return scheme + "://" + host + ":" + port; }
};

// Lets curl's own URL parser split the address, so the comparison rests on the same reading that
// curl uses to connect. On false, origin may be partly filled.
bool OriginOf(const std::string& url, Origin& origin) {
    CURLU* u = curl_url();
    if (u == nullptr) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    // The first part that fails clears ok, which makes the later calls do nothing; the handle is
    // still released at the one exit below. curl allocates the text, so it is freed after copying.
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* text = nullptr;
        if (!ok || curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) {
            ok = false;
            return;
        }
        // Scheme and host do not depend on letter case, so they are lowered here and SameSite can
        // compare plain strings.
        out = AsciiLower(text);
        curl_free(text);
    };
    part(CURLUPART_SCHEME, 0, origin.scheme);
    part(CURLUPART_HOST, 0, origin.host);
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port);
    curl_url_cleanup(u);
    return ok;
}

// Whether a redirect from `from` to `to` stays with the same site.
bool SameSite(const Origin& from, const Origin& to) {
    if (from.host != to.host) return false;
    if (from.scheme == to.scheme) return from.port == to.port;
    // The step up to https may change the port, as the usual one goes from 80 to 443, so ports are
    // not compared here. The step down to http is refused.
    return from.scheme == "http" && to.scheme == "https";
}

}  // namespace

// If curl_global_init fails, the exception leaves the once_flag unset, so a later call tries
// again. The ConnectionShare and Transfer constructors call this too, and can therefore throw.
void InitNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("the network library could not be started");
    });
}

ConnectionShare::ConnectionShare() {
    InitNetwork();
    share_ = curl_share_init();
    if (share_ == nullptr) return;  // each exchange then keeps its own connections
    // The unary plus turns the lambda into a plain function pointer, which a C function with
    // variable arguments needs. curl names the kind of shared data, and that number picks the
    // mutex in locks_.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<ConnectionShare*>(self)->locks_[data].lock();
    });
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* self) {
        static_cast<ConnectionShare*>(self)->locks_[data].unlock();
    });
    // The callbacks find locks_ through this pointer, so the object must stay at its address; its
    // copy operations are deleted.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionShare::~ConnectionShare() {
    // curl refuses to free a share that an easy handle still uses, so the Transfers attached to it
    // must be destroyed first.
    if (share_ != nullptr) curl_share_cleanup(share_);
}

namespace {

// Position and length of the value of every "pas=" query parameter of url (the
// store's password, which YML addresses carry), in order.
std::vector<std::pair<std::size_t, std::size_t>> PasswordParamsOf(std::string_view url) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    const std::size_t query = url.find('?');
    if (query == std::string_view::npos) return found;
    // Without a fragment find gives npos, the largest value, and min then picks the size of the
    // URL.
    const std::size_t end = std::min(url.find('#', query), url.size());
    std::size_t pos = query + 1;
    while (pos < end) {
        std::size_t next = url.find('&', pos);
        if (next == std::string_view::npos || next > end) next = end;
        const std::string_view param = url.substr(pos, next - pos);
        if (param.size() >= 4 && AsciiLower(param.substr(0, 4)) == "pas=")
            found.emplace_back(pos + 4, param.size() - 4);
        pos = next + 1;
    }
    return found;
}

}  // namespace

std::string RedactUrl(std::string_view url) {
    const auto [start, length] = UserInfoOf(url);
    std::string out(url);
    // From the end, so that earlier positions stay valid.
    const auto params = PasswordParamsOf(url);
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        if (it->second > 0) out.replace(it->first, it->second, "***");
    if (length > 0) out.erase(start, length);
    return out;
}

// Collects the secrets, checks the address and sets the common options. It does not throw for a
// bad address or a refused option: setupError_ and setupCode_ are set and Perform returns them
// without touching the network. curl keeps pointers to this object and its error buffer, so a
// Transfer must not move.
Transfer::Transfer(std::string url, const NetOptions& options) : url_(std::move(url)) {
    InitNetwork();

    const auto [start, length] = UserInfoOf(url_);
    if (length > 0) {
        const std::string_view info = std::string_view(url_).substr(start, length - 1);
        const std::size_t colon = info.find(':');
        if (colon != std::string_view::npos && colon + 1 < info.size()) {
            secrets_.emplace_back(info.substr(colon + 1));
            secrets_.push_back(PercentDecode(info.substr(colon + 1)));
        }
    }

    for (const auto& [at, size] : PasswordParamsOf(url_)) {
        if (size == 0) continue;
        secrets_.emplace_back(url_.substr(at, size));
        secrets_.push_back(PercentDecode(url_.substr(at, size)));
    }

    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        setupError_ = "the network session could not be opened";
        setupCode_ = CURLE_FAILED_INIT;
        return;
    }

    const std::string scheme = SchemeOf(url_);
    // Spaces and line breaks must come percent-encoded; an address holding them raw is turned down
    // before curl sees it.
    if (scheme.empty() || url_.find_first_of(" \t\r\n") != std::string::npos) {
        setupError_ = "malformed URL";
        setupCode_ = CURLE_URL_MALFORMAT;
        return;
    }
    const bool allowed = (scheme == "http" && options.allowHttp) ||
                         (scheme == "https" && options.allowHttps) ||
                         (scheme == "ftp" && options.allowFtp);
    if (!allowed) {
        setupError_ = "protocol \"" + scheme + "\" not allowed";
        setupCode_ = CURLE_UNSUPPORTED_PROTOCOL;
        return;
    }
    startedHttps_ = scheme == "https";

    const std::string protocols = JoinProtocols(options.allowHttp, options.allowHttps, options.allowFtp);
    // Redirects lead to web pages only, and never from https back to http.
    const std::string redirects =
        JoinProtocols(options.allowHttp && !startedHttps_, options.allowHttps, false);

    // Every option that keeps the exchange safe or bounded must take: one
    // that the library refuses fails the exchange before it starts.
    auto require = [this](CURLcode code, const char* what) {
        // Only the first failure is kept, so the message names the option that failed first and
        // later ones do not overwrite it.
        if (code == CURLE_OK || !setupError_.empty()) return;
        setupError_ = std::string("the network option could not be set: ") + what;
        setupCode_ = code;
    };
    require(curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_), "error buffer");
    require(curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str()), "address");
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    require(curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L), "no signals");
    require(curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols.c_str()), "protocols");
    if (!options.agent.empty()) curl_easy_setopt(curl_, CURLOPT_USERAGENT, options.agent.c_str());
    require(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds), "connect time-out");
    if (options.stallTimeoutSeconds > 0) {
        require(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L), "stall limit");
        require(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds), "stall time-out");
    }
    if (options.totalTimeoutSeconds > 0)
        require(curl_easy_setopt(curl_, CURLOPT_TIMEOUT, options.totalTimeoutSeconds), "time-out");
    if (options.maxRedirects > 0 && !redirects.empty() && scheme != "ftp") {
        require(curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, redirects.c_str()), "redirect protocols");
        require(curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, options.maxRedirects), "redirect limit");
        // Following is switched on last, and only when the protocol list and the limit above have
        // taken. Otherwise curl keeps its default and does not follow redirects.
        if (setupError_.empty()) require(curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L), "redirects");
    }
    require(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L), "certificate check");
    // The value 2 makes curl demand that the certificate names the host; the option above checks
    // only who issued it.
    require(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L), "host name check");
    if (!options.caFile.empty()) require(curl_easy_setopt(curl_, CURLOPT_CAINFO, options.caFile.c_str()), "certificates");
    if (options.maxBytes > 0)
        require(curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes)),
                "size limit");
    require(curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader), "header function");
    require(curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this), "header data");
    require(curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody), "body function");
    require(curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this), "body data");
    if (options.noCache) {
        AddHeader("Cache-Control: no-cache");
        AddHeader("Pragma: no-cache");
    }
    if (options.share != nullptr && options.share->share_ != nullptr)
        require(curl_easy_setopt(curl_, CURLOPT_SHARE, options.share->share_), "connection share");
    // A default stop_token can never be stopped, so no progress callback is installed for it and
    // stop_ stays empty, which Perform reads as not stopped.
    if (options.stop.stop_possible()) {
        stop_ = options.stop;
        require(curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress), "progress function");
        require(curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this), "progress data");
        require(curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L), "progress");
    }
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any value but 0 makes curl end the exchange with CURLE_ABORTED_BY_CALLBACK, which Perform
    // then reports as stopped.
    return static_cast<Transfer*>(self)->stop_.stop_requested() ? 1 : 0;
}

Transfer::~Transfer() {
    // The handle goes first: curl does not copy the header and quote lists but points into them
    // until it is cleaned up.
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(quotes_);
}

void Transfer::AddHeader(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so headers_ changes only on
    // success; assigning null would lose and leak the lines already added.
    if (curl_slist* list = curl_slist_append(headers_, line.c_str())) headers_ = list;
}

void Transfer::AddQuote(const std::string& command) {
    if (curl_slist* list = curl_slist_append(quotes_, command.c_str())) quotes_ = list;
}

void Transfer::SetBodySink(BodySink sink) { sink_ = std::move(sink); }

void Transfer::SetPostBody(std::string_view body, std::string_view contentType) {
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // The size is given explicitly, so a body with zero bytes is sent whole rather than cut at the
    // first one.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // curl keeps this pointer and reads from it during Perform. An empty view may have a null
    // pointer, which curl would take as a request to read the body from a callback, so "" stands
    // in for it.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    if (!contentType.empty()) AddHeader("Content-Type: " + std::string(contentType));
}

void Transfer::SetUpload(UploadSource source, std::int64_t size) {
    source_ = std::move(source);
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &Transfer::OnUpload);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    // A negative size leaves the length unset, and curl then sends until the source answers 0.
    if (size >= 0) curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
}

void Transfer::AddSecret(const std::string& secret) {
    if (!secret.empty()) secrets_.push_back(secret);
}

void Transfer::SetLogin(const std::string& user, const std::string& password) {
    // Recorded so that Describe can mask the password if the server or curl repeats it.
    if (!password.empty()) secrets_.push_back(password);
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.c_str());
}

std::string Transfer::RedirectTarget() const {
    char* location = nullptr;
    // curl resolves a relative Location against the address just requested, so the text is
    // absolute. It belongs to the handle and is copied on return.
    if (curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) return {};
    return location;
}

// Reports a setup failure first, then a stop requested before the start, and only then runs curl.
// The state that the callbacks write is cleared before each run, so nothing from an earlier one
// shows in the result.
NetResult Transfer::Perform() {
    NetResult result;
    if (!setupError_.empty()) {
        result.code = setupCode_;
        result.error = setupError_;
        return result;
    }
    if (stop_.stop_requested()) {
        result.code = CURLE_ABORTED_BY_CALLBACK;
        result.stopped = true;
        result.error = "stopped";
        return result;
    }
    // The lists are handed over here and not in the setters, because they can grow until this
    // moment.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_QUOTE, quotes_);
    errorBuffer_[0] = '\0';
    refusedRedirect_ = false;
    refusedTarget_.clear();
    responseStarted_ = false;
    callbackError_ = nullptr;

    result.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.status);
    result.responseStarted = responseStarted_;
    // An exception may not travel through curl's C code, so the callbacks store it and it
    // continues here, once curl has returned. The caller then gets no NetResult.
    if (callbackError_) std::rethrow_exception(callbackError_);
    result.ok = result.code == CURLE_OK;
    // An upload source can cause the same code by answering CURL_READFUNC_ABORT, so the token is
    // asked as well.
    result.stopped = result.code == CURLE_ABORTED_BY_CALLBACK && stop_.stop_requested();
    if (refusedRedirect_) {
        result.redirectRefused = true;
        result.redirectTarget = refusedTarget_;
    }
    if (!result.ok) result.error = Describe(result.code);
    return result;
}

std::string Transfer::Describe(CURLcode code) const {
    // curl itself would report only a failed write here, since OnHeader ended the exchange by
    // returning 0.
    if (refusedRedirect_) return "redirect from https to http refused";
    std::string text = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
    // The whole URL goes first. Masking the secrets before it would change the text, the URL would
    // no longer match, and its user name would stay in the message.
    ReplaceAll(text, url_, RedactUrl(url_));
    for (const std::string& secret : secrets_) ReplaceAll(text, secret, "***");
    return text;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    transfer->responseStarted_ = true;
    // Without a sink the body is counted as taken and dropped; without a write function curl would
    // print it to standard output.
    if (!transfer->sink_) return bytes;
    try {
        // Any count other than the one offered makes curl stop with CURLE_WRITE_ERROR, which is
        // how a sink ends the exchange.
        return transfer->sink_(std::string_view(data, bytes)) ? bytes : 0;
    } catch (...) {
        transfer->callbackError_ = std::current_exception();
        return 0;
    }
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    transfer->responseStarted_ = true;

    // A redirect that would leave https for http is refused hop by hop, also
    // on a chain that began with http.
    const std::string_view line = TrimView(std::string_view(data, bytes));
    constexpr std::string_view kLocation = "location:";
    // curl passes one header line per call. The strict comparison leaves out a Location with
    // nothing after the colon.
    if (line.size() > kLocation.size() && EqualsNoCase(line.substr(0, kLocation.size()), kLocation)) {
        const std::string_view target = TrimView(line.substr(kLocation.size()));
        long status = 0;
        curl_easy_getinfo(transfer->curl_, CURLINFO_RESPONSE_CODE, &status);
        char* current = nullptr;
        curl_easy_getinfo(transfer->curl_, CURLINFO_EFFECTIVE_URL, &current);
        // All must hold: a 3xx status, a target that names http itself, and a current address on
        // https. A relative target has no scheme and stays on https. The effective URL is that of
        // the current hop, not the first.
        if (status >= 300 && status < 400 && SchemeOf(target) == "http" && current != nullptr &&
            SchemeOf(current) == "https") {
            transfer->refusedRedirect_ = true;
            Origin to;
            if (OriginOf(std::string(target), to)) transfer->refusedTarget_ = to.Text();
            return 0;
        }
    }
    return bytes;
}

std::size_t Transfer::OnUpload(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (!transfer->source_) return 0;
    try {
        return transfer->source_(buffer, size * count);
    } catch (...) {
        transfer->callbackError_ = std::current_exception();
        // Answering 0 would mean the regular end of the data, and a shortened upload could pass as
        // complete; the abort value makes the exchange fail.
        return CURL_READFUNC_ABORT;
    }
}

NetResult HttpGet(const std::string& url, const NetOptions& options, const BodySink& sink) {
    Transfer transfer(url, options);
    transfer.SetBodySink(sink);
    return transfer.Perform();
}

NetResult HttpGet(const std::string& url, const NetOptions& options, std::string& body) {
    body.clear();
    // A lambda cannot bind to std::string&, so this call picks the sink overload and does not call
    // itself. After a failure body may hold the part that had arrived.
    return HttpGet(url, options, [&body](std::string_view bytes) {
        body.append(bytes);
        return true;
    });
}

NetResult HttpPost(const std::string& url, const NetOptions& options, std::string_view body,
                   std::string_view contentType, std::string& response) {
    response.clear();
    Transfer transfer(url, options);
    transfer.SetPostBody(body, contentType);
    transfer.SetBodySink([&response](std::string_view bytes) {
        response.append(bytes);
        return true;
    });
    return transfer.Perform();
}

// Picks a sentence by curl's code alone; codes without one give their number, so CURLE_QUOTE_ERROR
// reads "ошибка сети (код 21)". The HTTP status plays no part.
std::string RussianNetReason(const NetResult& result) {
    const char* ours = nullptr;
    switch (result.code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: ours = "неверный адрес"; break;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST: ours = "сервер не найден (неверный адрес или нет связи с сетью)"; break;
        case CURLE_COULDNT_CONNECT: ours = "сервер не принимает соединения"; break;
        case CURLE_OPERATION_TIMEDOUT: ours = "сервер не ответил вовремя"; break;
        case CURLE_GOT_NOTHING: ours = "сервер закрыл соединение, ничего не ответив"; break;
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: ours = "соединение с сервером прервано"; break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: ours = "защищённое соединение не установлено (сертификат сервера не принят)"; break;
        case CURLE_LOGIN_DENIED: ours = "сервер не принял логин или пароль"; break;
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_WRITE_ERROR: ours = "ответ сервера больше допустимого или не может быть принят"; break;
        case CURLE_TOO_MANY_REDIRECTS:
            // HttpPostForm uses this code both for too many hops and for a redirect to another
            // site; redirectRefused tells them apart.
            ours = result.redirectRefused ? "сервер перенаправил запрос на другой сайт" : "слишком много перенаправлений";
            break;
        case CURLE_ABORTED_BY_CALLBACK: ours = "обмен остановлен"; break;
        default: break;
    }
    std::string words = ours ? ours : "ошибка сети (код " + std::to_string(static_cast<int>(result.code)) + ")";
    if (!result.error.empty()) words += " (" + result.error + ")";
    return words;
}

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Through unsigned char the byte stays in 0 to 255 and both table indexes in 0 to 15. A
        // plain char may be negative: 0xCF gives 12 and 15, so "%CF".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

bool IsRedirect(long status) {
    // Other 3xx answers, such as 304, send the client nowhere new and are returned to the caller
    // as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

NetResult HttpPostForm(const std::string& url, const NetOptions& options, const std::vector<FormField>& fields,
                       std::string& response) {
    std::string body;
    for (const FormField& f : fields) {
        // Even a field with empty name and value adds "=", so the body is empty only before the
        // first field. Fields a="1 2" and b="x" give "a=1%202&b=x".
        if (!body.empty()) body += '&';
        body += PercentEncode(f.name) + "=" + PercentEncode(f.value);
    }
    NetOptions hop = options;
    hop.maxRedirects = 0;  // each redirect is looked at here
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
        response.clear();
        // Each hop gets a fresh Transfer, which checks the new address against the allowed
        // protocols again and repeats the full form with POST.
        Transfer transfer(current, hop);
        for (const FormField& f : fields) {
            if (!f.secret) continue;
            transfer.AddSecret(f.value);
            // The form travels encoded, so a server that echoes the request may show a secret in
            // either form.
            transfer.AddSecret(PercentEncode(f.value));
        }
        transfer.SetPostBody(body, "application/x-www-form-urlencoded");
        transfer.SetBodySink([&response, &options](std::string_view bytes) {
            // The bytes are counted as they arrive, so the limit also holds for an answer that
            // announces no length. The piece that would cross it is not stored.
            if (options.maxBytes > 0 && static_cast<std::int64_t>(response.size() + bytes.size()) > options.maxBytes)
                return false;
            response.append(bytes);
            return true;
        });
        NetResult result = transfer.Perform();
        if (!result.ok || !IsRedirect(result.status)) return result;
        const std::string next = transfer.RedirectTarget();
        if (next.empty()) return result;  // a redirect without a place to go is the answer
        Origin from;
        Origin to;
        // The check comes before the next request, so the fields never reach a site that fails it.
        // An address that cannot be split counts as another site.
        if (!OriginOf(current, from) || !OriginOf(next, to) || !SameSite(from, to)) {
            response.clear();
            result.ok = false;
            result.code = CURLE_TOO_MANY_REDIRECTS;
            result.redirectRefused = true;
            if (!to.host.empty()) result.redirectTarget = to.Text();
            result.error = "redirect to another site refused";
            return result;
        }
        // With maxRedirects 2, redirects 0 and 1 are followed and the third redirect answer ends
        // here, after three requests. With 0 the first one does.
        if (redirects >= options.maxRedirects) {
            result.ok = false;
            result.code = CURLE_TOO_MANY_REDIRECTS;
            result.error = "too many redirects";
            return result;
        }
        current = next;
    }
}

}  // namespace platform
