/*
 * Rings by writing one BEL character to the controlling terminal, opened so that the call neither
 * waits nor acquires a terminal.
 */
#include "platform/com/beep.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool MessageBeep(unsigned /*type*/) {
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool rang = ::write(fd, "\a", 1) == 1;
    ::close(fd);
    return rang;
}

}  // namespace platform
