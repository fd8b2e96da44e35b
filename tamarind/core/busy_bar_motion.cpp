/*
 * Cycles a bar's two ends through four phases, clamping the moving end at its limit before the
 * next phase starts.
 */
#include "tamarind/core/busy_bar_motion.h"

#include <algorithm>

namespace tamarind {

// A width below 50 gives step 0, so phase 0 never ends.
BusyBarMotion::BusyBarMotion(int width) : width_(std::max(width, 0)), step_(width_ / 50) {}

void BusyBarMotion::Advance() {
    switch (phase_) {
        case 0:
            x2_ += step_;
            // At width 433 the 55th step of 8 gives 440, cut back to 433.
            if (x2_ > width_) {
                x2_ = width_;
                phase_ = 1;
            }
            break;
        case 1:
            x1_ += step_;
            if (x1_ >= x2_) {
                x1_ = x2_;
                phase_ = 2;
            }
            break;
        case 2:
            x1_ -= step_;
            if (x1_ <= 0) {
                x1_ = 0;
                phase_ = 3;
            }
            break;
        default:
            x2_ -= step_;
            if (x2_ <= 0) {
                x2_ = 0;
                phase_ = 0;
            }
            break;
    }
}

}  // namespace tamarind
