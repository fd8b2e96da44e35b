#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/concurrency/waits.h"
#include "platform/text/text.h"

namespace testsupport {

namespace {

int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) end = headers.size();
        const std::string_view line(headers.data() + pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && platform::EqualsNoCase(line.substr(0, colon), name))
            return platform::Trim(line.substr(colon + 1));
        pos = end + 2;
    }
    return {};
}

HttpReply MakeReply(int status, const std::string& body, const std::string& extraHeaders) {
    HttpReply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = Listen(port_);
    thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
    stop_.request_stop();
    thread_.join();
    ::close(listener_);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpTestServer::Run() {
    while (!stop_.stop_requested()) {
        pollfd watch{listener_, POLLIN, 0};
        if (::poll(&watch, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Serve(client);
        ::close(client);
    }
}

void HttpTestServer::Serve(int client) {
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }

    HttpRequest request;
    const std::size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    request.headers = data.substr(lineEnd + 2, headerEnd - lineEnd - 2);
    request.body = data.substr(headerEnd + 4);
    const std::string length = request.Header("Content-Length");
    const std::size_t wanted = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
    while (request.body.size() < wanted) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }

    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const HttpReply reply = handler_(request);
    SendAll(client, reply.bytes);
    if (reply.holdOpenMs > 0) platform::SleepFor(stop_.get_token(), std::chrono::milliseconds(reply.holdOpenMs));
    ::shutdown(client, SHUT_RDWR);
}

int ClosedPort() {
    int port = 0;
    const int fd = Listen(port);
    ::close(fd);
    return port;
}

SilentListener::SilentListener() { listener_ = Listen(port_); }

SilentListener::~SilentListener() { ::close(listener_); }

void SilentListener::WaitForConnection() const {
    pollfd pending{listener_, POLLIN, 0};
    while (::poll(&pending, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace testsupport
