// The program's title: the main window's caption and the caption of the boxes
// it shows.
#pragma once

namespace kestrel {

inline constexpr char kMainWindowCaption[] = " Kestrel Orvalis 2.0";
// Caption of the plain message boxes.
inline constexpr char kApplicationTitle[] = "Kestrel Orvalis";

}  // namespace kestrel
