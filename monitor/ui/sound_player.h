// Sounds the monitor plays (a sound file while carts are shown). Behind an
// interface, so tests record the calls instead of needing a sound device.
#pragma once

#include <memory>
#include <string>

namespace monitor {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing a sound file and returns at once; a file that cannot be
    // played stays silent.
    virtual void Play(const std::string& file) = 0;
};

// The desktop's sound output through Qt Multimedia.
std::unique_ptr<SoundPlayer> MakeSoundPlayer();

}  // namespace monitor
