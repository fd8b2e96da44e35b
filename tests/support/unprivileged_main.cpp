// kit-unprivileged <program> [arguments...]: runs the program as the
// unprivileged account ("nobody") when started by the superuser, as it is
// otherwise. Tests of faults that must hold for root too (a read-only folder
// binds every user but root) run their action through it: the test program
// starts itself again by way of this helper, so no code runs in a forked copy
// of a program that has threads.
//
// Exit codes of its own: 125 when the privileges could not be dropped (the
// fault cannot be made: the test must fail), 126 when the program could not
// be started.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 126;
    // Opened before the privileges go: the unprivileged account may not reach
    // the build tree, but it may run a program handed to it.
    const int program = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (program < 0) return 126;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGid) != 0 || ::setuid(kUnprivilegedUid) != 0 ||
         ::setuid(0) == 0))
        return 125;
    ::fexecve(program, argv + 1, environ);
    return 126;
}
