// HTTP and FTP exchanges over libcurl with the project's rules: finite time-outs,
// an allow-list of protocols, verified TLS, no redirect from https to http, the
// caller's agent string, and no password in any message.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// curl_global_init, once per process. Mains call it before starting threads.
void InitNetwork();

// Connections and name lookups kept for the exchanges of several threads, so
// that downloads from one server reuse their connections. Outlives every
// exchange that uses it.
class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

private:
    friend class Transfer;
    CURLSH* share_ = nullptr;
    std::mutex locks_[CURL_LOCK_DATA_LAST];
};

struct NetOptions {
    std::string agent;  // the User-Agent the program gives
    bool allowHttp = true;
    bool allowHttps = true;
    bool allowFtp = false;
    long connectTimeoutSeconds = 30;
    long stallTimeoutSeconds = 60;  // less than one byte a second for this long ends the exchange
    long totalTimeoutSeconds = 0;   // 0: no limit on the whole exchange
    long maxRedirects = 10;         // 0: redirects are not followed
    bool noCache = true;            // ask caches along the way for a fresh copy
    std::int64_t maxBytes = 0;      // larger bodies are refused; 0: no limit
    std::string caFile;             // certificates to trust instead of the system's; "" for the system's
    std::stop_token stop;           // a stop requested ends the exchange (within about a second)
    ConnectionShare* share = nullptr;  // connections kept with other exchanges; none: the exchange's own
};

struct NetResult {
    bool ok = false;                 // the exchange completed, whatever its status
    CURLcode code = CURLE_OK;        // curl's outcome
    long status = 0;                 // HTTP status or FTP reply code of the last response, 0 when none
    bool responseStarted = false;    // the peer began to answer (headers or body bytes arrived)
    bool stopped = false;            // ended by a stop request
    bool redirectRefused = false;    // sent elsewhere than the caller allows; not followed
    std::string redirectTarget;      // where to, as "scheme://host:port" (nothing of its path or query)
    std::string error;               // what went wrong, never holding a password
};

// Receives the body in pieces; answering false ends the exchange with an error.
using BodySink = std::function<bool(std::string_view bytes)>;
// Fills buffer with up to size bytes of an upload and answers the count; 0 ends it.
using UploadSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// One exchange. The constructor applies the common options; the setters add what
// an exchange needs; Perform runs it. Not copyable, one thread at a time.
class Transfer {
public:
    Transfer(std::string url, const NetOptions& options);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void AddHeader(const std::string& line);
    void SetBodySink(BodySink sink);
    void SetPostBody(std::string_view body, std::string_view contentType);  // body must outlive Perform
    void SetUpload(UploadSource source, std::int64_t size);                 // size -1: unknown
    void SetLogin(const std::string& user, const std::string& password);
    // A text that never appears in an error message (a key sent in a body).
    void AddSecret(const std::string& secret);
    // An FTP command sent after the login, before the URL's folder is entered.
    void AddQuote(const std::string& command);
    // Runs the exchange. An exception thrown by a sink or source is rethrown here
    // once curl has stopped.
    NetResult Perform();
    // After Perform: where a redirect answer sends the client; empty when it
    // names no place.
    std::string RedirectTarget() const;

private:
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnUpload(char* buffer, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    std::string Describe(CURLcode code) const;

    CURL* curl_ = nullptr;
    std::string url_;
    std::string setupError_;
    CURLcode setupCode_ = CURLE_OK;
    bool startedHttps_ = false;
    bool refusedRedirect_ = false;
    std::string refusedTarget_;
    bool responseStarted_ = false;
    curl_slist* headers_ = nullptr;
    curl_slist* quotes_ = nullptr;
    std::vector<std::string> secrets_;
    BodySink sink_;
    UploadSource source_;
    std::exception_ptr callbackError_;
    std::stop_token stop_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// GET into memory or into a sink.
NetResult HttpGet(const std::string& url, const NetOptions& options, std::string& body);
NetResult HttpGet(const std::string& url, const NetOptions& options, const BodySink& sink);
// POST of a raw body; the answer's body goes to response.
NetResult HttpPost(const std::string& url, const NetOptions& options, std::string_view body,
                   std::string_view contentType, std::string& response);

// A field of a form body.
struct FormField {
    std::string name;
    std::string value;    // bytes as they are, percent-encoded on the way
    bool secret = false;  // never in a message
};

// POST of a form (application/x-www-form-urlencoded) to the site of url, and
// to it alone: a redirect is followed only to the same host, with the same
// scheme and port or from http to https, and then keeps the method and the
// body whatever its status (301, 302, 303, 307, 308); at most
// options.maxRedirects of them. A redirect elsewhere (another host, another
// port, https to http) is not followed: the result is not ok, with
// redirectRefused and redirectTarget set, and nothing went there. The answer's
// body goes to response, at most options.maxBytes of it when that is set.
NetResult HttpPostForm(const std::string& url, const NetOptions& options, const std::vector<FormField>& fields,
                       std::string& response);

// The URL without its user name and password and with the value of a "pas="
// query parameter (the store's password) as "***", for messages.
std::string RedactUrl(std::string_view url);
// What went wrong in a failed exchange, in Russian words for the user; curl's
// own text follows in brackets as detail.
std::string RussianNetReason(const NetResult& result);
// Bytes percent-encoded: letters, digits and "-._~" stay, every other byte
// becomes %XX (a form value, a part of an FTP path).
std::string PercentEncode(std::string_view bytes);

}  // namespace platform
