// The program's title: the application's name on the desktop and the title set
// into the window's separator.
#pragma once

namespace tamarind {

inline constexpr char kProgramTitle[] = "Tamarind";

}  // namespace tamarind
