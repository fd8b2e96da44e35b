// The program's title: the application's name on the desktop.
#pragma once

namespace monitor {

inline constexpr char kProgramTitle[] = "Monitor Orvalis";

}  // namespace monitor
