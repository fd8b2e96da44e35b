// A small HTTP server on 127.0.0.1 for tests of network code. It answers each
// request with the raw bytes a handler gives, so a test can send any status,
// redirect, broken length or stalled body that a real server might.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;   // path and query as sent
    std::string headers;  // the header lines as sent, CR LF separated
    std::string body;
    // The first header of that name (without regard to case), trimmed; "" when missing.
    std::string Header(const std::string& name) const;
};

struct HttpReply {
    std::string bytes;      // sent as they are: status line, headers, body
    int holdOpenMs = 0;     // keep the connection open (silent) this long before closing
};

// Builds "HTTP/1.1 <status>" with Content-Length and Connection: close.
HttpReply MakeReply(int status, const std::string& body, const std::string& extraHeaders = {});

class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path = "/") const;
    std::vector<HttpRequest> Requests() const;

private:
    void Run();
    void Serve(int client);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::stop_source stop_;  // ends the serving and a connection held open
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A server on 127.0.0.1 that takes connections and never says a word (an FTP
// server that never greets).
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    // Returns once a client has connected.
    void WaitForConnection() const;

private:
    int listener_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
