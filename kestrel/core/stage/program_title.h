// The program's title: the application's name on the desktop, the caption of
// its plain message boxes, its tray hint and its balloons.
#pragma once

namespace kestrel {

inline constexpr char kProgramTitle[] = "Kestrel Orvalis";

}  // namespace kestrel
