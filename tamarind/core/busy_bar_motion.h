// The motion of the busy bar over a track of a given width: the bar grows
// rightwards from the left edge, its left end follows to the right edge, it
// grows back leftwards, and its right end retreats to the left edge; then all
// over again. The step is a fiftieth of the width.
#pragma once

namespace tamarind {

class BusyBarMotion {
public:
    explicit BusyBarMotion(int width);

    // Moves the bar's ends by one frame.
    void Advance();

    int Left() const { return x1_; }
    int Right() const { return x2_; }
    int Phase() const { return phase_; }
    int Step() const { return step_; }
    int Width() const { return width_; }

private:
    int width_;
    int step_;
    int x1_ = 0;
    int x2_ = 0;
    int phase_ = 0;
};

}  // namespace tamarind
