// Small helpers shared by the test executables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh, empty folder under the build tree, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Faults that must hold for the superuser too (CI runs as root, whom folder
// permissions do not bind): the body runs in a child process under an
// unprivileged account, so a read-only folder stops it as it stops any user.
//
// A fresh folder in the system's temporary folder that the unprivileged
// account owns and can reach (the build tree may lie where it cannot).
class UnprivilegedDir {
public:
    UnprivilegedDir();
    ~UnprivilegedDir();
    UnprivilegedDir(const UnprivilegedDir&) = delete;
    UnprivilegedDir& operator=(const UnprivilegedDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Creates a folder inside, owned by the unprivileged account too.
    std::filesystem::path MakeFolder(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// An action a test runs as the unprivileged account: it gets the arguments
// the test gave and answers the exit code of the process it runs in.
using UnprivilegedAction = int (*)(const std::vector<std::string>& args);

// Registers an action under its name; called at static initialisation:
//   const bool registered = testsupport::RegisterUnprivilegedAction("Name", Function);
bool RegisterUnprivilegedAction(const char* name, UnprivilegedAction action);

// Runs the action in a fresh process of this test program, started through
// the helper kit-unprivileged as the unprivileged account when the tests run
// as root, and answers its exit code: 125 means the helper could not drop
// its privileges (the fault could not be made: the test must fail), 124 that
// the action threw, 123 that no action has the name, a negative number the
// signal that ended it.
int RunUnprivileged(const std::string& action, const std::vector<std::string>& args = {});

// A process a test starts and ends: this test program running one of its
// registered actions, as the test's own account (a second program at work
// beside the test, as a second computer would be), or another program as the
// unprivileged account (a server whose writes bind it as they bind any user).
// A process still running when the object goes is killed and reaped.
class ChildProcess {
public:
    // This test program, running `action` (registered with
    // RegisterUnprivilegedAction) with args.
    static ChildProcess Action(const std::string& action, const std::vector<std::string>& args = {});
    // program (a full path) with args, through kit-unprivileged.
    static ChildProcess Unprivileged(const std::vector<std::string>& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Waits for the end; the exit code, or minus the signal that ended it.
    int Wait();
    // Ends it with SIGKILL and waits; the same answer as Wait.
    int Kill();

private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    int pid_ = -1;
    int status_ = 0;
};

// The test programs' entry point: when the program was started to run an
// action, runs it and answers its exit code; otherwise -1.
int RunActionIfAsked(int argc, char** argv);

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// Folders of the source and build trees.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

}  // namespace testsupport
