// A private FTP server for one test (pyftpdlib in its own process), rooted at
// a folder the test owns, so the test can stop it at a known point or refuse
// writes without touching the suite's shared peers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class PrivateFtpServer {
public:
    struct Options {
        // The server does not know the machine listing (MLSD), as many
        // hosting servers do not.
        bool withoutMlsd = false;
        // Uploads reach it at most this fast (bytes a second); 0: no limit.
        int uploadBytesPerSecond = 0;
    };

    // Starts the server and waits until it listens; throws std::runtime_error
    // when it does not.
    explicit PrivateFtpServer(const std::filesystem::path& root) : PrivateFtpServer(root, Options{}) {}
    PrivateFtpServer(const std::filesystem::path& root, const Options& options);
    ~PrivateFtpServer();
    PrivateFtpServer(const PrivateFtpServer&) = delete;
    PrivateFtpServer& operator=(const PrivateFtpServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string address() const;
    // The login with full rights, and one that may only read; same password.
    const std::string& user() const { return user_; }
    const std::string& reader() const { return reader_; }
    const std::string& password() const { return password_; }

    // Ends the server and waits until it is gone (its port refuses).
    void Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string user_ = "writer";
    std::string reader_ = "reader";
    std::string password_;
    std::filesystem::path portFile_;
};

}  // namespace testsupport
