/*
 * Runs an FTP server in a Python child process for one test. The constructor builds arguments and
 * environment, forks, then polls a file until the child's port appears there, the child ends or
 * the wait runs out. The child's process number carries the state: once it is -1, nothing is left
 * to kill or reap.
 */
#include "tests/support/private_ftp_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace testsupport {

PrivateFtpServer::PrivateFtpServer(const std::filesystem::path& root, const Options& options) {
    std::random_device rd;
    for (int i = 0; i < 4; ++i) password_ += std::to_string(rd() % 100000);
    portFile_ = root.parent_path() / (root.filename().string() + ".ftp-port");
    // A file left by an earlier run would be read as this server's port before the child has
    // written its own.
    std::filesystem::remove(portFile_);
    const std::string script = (SourceDir() / "tests" / "support" / "private_ftp_server.py").string();
    const std::string rootText = root.string();
    const std::string portText = portFile_.string();
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("FTP_TEST_PASSWORD=", 0) != 0) env.emplace_back(*e);
    env.push_back("FTP_TEST_PASSWORD=" + password_);
    std::vector<char*> envp;
    // These pointers reach into env's strings, so env must not change from here on; argv depends
    // on args the same way.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"python3", script, "--root", rootText, "--user", user_,
                                     "--reader", reader_, "--port-file", portText};
    if (options.withoutMlsd) args.push_back("--without-mlsd");
    if (options.uploadBytesPerSecond > 0) {
        args.push_back("--upload-limit");
        args.push_back(std::to_string(options.uploadBytesPerSecond));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before the fork: if the parent dies before the child's prctl call, no signal comes,
    // but getppid no longer matches.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server ends with the test process, also when that dies without
        // its destructors (a sanitizer's abort): left behind, it would keep
        // the test's output open and the test runner waiting.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        execve("/usr/bin/python3", argv.data(), envp.data());
        _exit(127);
    }
    // Bounded wait: at most 600 looks, and the server's own end stops it early.
    for (int i = 0; i < 600 && port_ == 0; ++i) {
        std::ifstream in(portFile_);
        int port = 0;
        // A missing or still empty file fails here, so the loop sleeps 50 ms and looks again, for
        // about 30 seconds in all (600 x 50 ms).
        if (in >> port && port > 0) {
            port_ = port;
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the private FTP server ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ == 0) {
        // A constructor that throws gets no destructor call, so the child must be ended here.
        Stop();
        throw std::runtime_error("the private FTP server did not listen");
    }
}

PrivateFtpServer::~PrivateFtpServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove(portFile_, ec);
}

std::string PrivateFtpServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void PrivateFtpServer::Stop() {
    // Makes a second call harmless; kill with -1 would signal every process this one may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace testsupport
