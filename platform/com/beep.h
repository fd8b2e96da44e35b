// The system's warning sound.
#pragma once

namespace platform {

// Sounds the terminal bell of the session's controlling terminal, whatever the
// sound type asks (the desktop has one bell). False when there is no terminal
// to ring; nothing else happens then.
bool MessageBeep(unsigned type);

}  // namespace platform
