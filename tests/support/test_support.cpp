/*
 * Gives tests temporary folders, file reading and writing, and processes that run as the
 * unprivileged account or beside the test. An action is a function registered by name during
 * static initialisation. To run one, the test program starts itself again with a flag naming it,
 * directly or through the helper, and the new process's main finds the action through
 * RunActionIfAsked before GoogleTest sees the arguments. Exit codes carry the outcome back, with a
 * signal reported as its negative number.
 */
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

extern char** environ;

// Leak reports from the libraries we link (glib, fontconfig, Qt) say nothing about
// our code; memory errors still fail the tests.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The ThreadSanitizer build: the first report ends the test; the C library
// calls of the uninstrumented picture libraries are left out (see the file).
extern "C" const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" KIT_SOURCE_DIR "/tests/support/tsan_suppressions.txt";
}

namespace testsupport {

std::filesystem::path SourceDir() { return KIT_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return KIT_BINARY_DIR; }

namespace {

// Removes a test folder, write bits restored first so that read-only test
// files and folders do not block the removal.
void RemoveTree(const std::filesystem::path& root) {
    std::error_code ec;
    // Each folder gets its owner bits before increment descends into it, so an unreadable one can
    // still be entered. The error codes keep this from throwing, since destructors call it.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions through a link would alter its target, which may lie outside the
        // test folder.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root, ec);
}

}  // namespace

TempDir::TempDir() {
    const auto base = BinaryDir() / "test-tmp";
    std::filesystem::create_directories(base);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("t" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        // True only when this call made the folder, so a name already taken leads to another
        // attempt, and two test processes never share one.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary test folder");
}

TempDir::~TempDir() { RemoveTree(path_); }

namespace {

// The traditional unprivileged account ("nobody").
constexpr uid_t kUnprivilegedUid = 65534;
// Both numbers match those in unprivileged_main.cpp; changed on one side only, the action would
// run as an account that does not own these folders.
constexpr gid_t kUnprivilegedGid = 65534;

// Does nothing unless the tests run as root: otherwise the helper keeps the test's own account,
// which already owns what it created.
void HandOver(const std::filesystem::path& path) {
    if (::geteuid() != 0) return;
    if (::lchown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot hand over " + path.string());
}

}  // namespace

UnprivilegedDir::UnprivilegedDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern must be writable and path_ is taken
    // from it afterwards. The folder starts as 0700, and the chmod lets other accounts enter.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
    HandOver(path_);
}

UnprivilegedDir::~UnprivilegedDir() { RemoveTree(path_); }

std::filesystem::path UnprivilegedDir::MakeFolder(std::string_view name) const {
    const auto folder = path_ / name;
    std::filesystem::create_directories(folder);
    HandOver(folder);
    return folder;
}

namespace {

constexpr std::string_view kActionFlag = "--kit-unprivileged-action=";

// A static inside the function exists from its first use, so registrations in other source files
// work whatever order their initialisers run in.
std::map<std::string, UnprivilegedAction>& Actions() {
    static std::map<std::string, UnprivilegedAction> actions;
    return actions;
}

}  // namespace

bool RegisterUnprivilegedAction(const char* name, UnprivilegedAction action) {
    Actions()[name] = action;
    return true;
}

// With argv[1] "--kit-unprivileged-action=Name" this looks up "Name" and passes argv[2] onwards.
// Main takes a negative answer as an ordinary test run, so an action must return 0 or more, and
// should avoid 123 to 126, which have meanings of their own.
int RunActionIfAsked(int argc, char** argv) {
    if (argc < 2 || !std::string_view(argv[1]).starts_with(kActionFlag)) return -1;
    const auto found = Actions().find(std::string(std::string_view(argv[1]).substr(kActionFlag.size())));
    if (found == Actions().end()) return 123;
    try {
        return found->second(std::vector<std::string>(argv + 2, argv + argc));
    } catch (...) {
        return 124;
    }
}

namespace {

// Returns as soon as the process has started; the caller must reap it. The path is not searched
// for in PATH.
int Spawn(const std::string& program, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno, hence rc in the exception.
    if (const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + program);
    return pid;
}

std::string Self() {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) throw std::system_error(ec, "the test program cannot be found");
    return self;
}

}  // namespace

// The helper drops its own name and executes the rest, so the flag, third in words, arrives as
// argv[1] of the new process, where RunActionIfAsked looks.
int RunUnprivileged(const std::string& action, const std::vector<std::string>& args) {
    const std::string self = Self();
    const std::string helper = KIT_UNPRIVILEGED_HELPER;
    std::vector<std::string> words{helper, self, std::string(kActionFlag) + action};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = ::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + helper);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A process ended by SIGKILL (9) gives -9, which no exit code can equal.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

ChildProcess ChildProcess::Action(const std::string& action, const std::vector<std::string>& args) {
    const std::string self = Self();
    std::vector<std::string> words{self, std::string(kActionFlag) + action};
    words.insert(words.end(), args.begin(), args.end());
    return ChildProcess(Spawn(self, std::move(words)));
}

// An empty command leaves the helper without a program, and it exits with 126.
ChildProcess ChildProcess::Unprivileged(const std::vector<std::string>& command) {
    const std::string helper = KIT_UNPRIVILEGED_HELPER;
    std::vector<std::string> words{helper};
    words.insert(words.end(), command.begin(), command.end());
    return ChildProcess(Spawn(helper, std::move(words)));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // The moved-from object must forget the process, or its destructor would kill the one now held
    // here.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
}

// Reaps once and keeps the result, so later calls, also after Kill, return the same answer without
// waiting.
int ChildProcess::Wait() {
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
        }
        // Once reaped, the number may be given to another process, which Kill must not hit.
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    }
    return status_;
}

// A process that has already ended stays unreaped until Wait, so the signal changes nothing and
// its own exit code is returned.
int ChildProcess::Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return Wait();
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what the file held; its folder must exist already, or opening fails and this throws.
void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
