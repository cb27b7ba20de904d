#pragma once

#include "common/Dict.h"

namespace klv {

// The blackout amount from which a frame is full darkness. One threshold for
// every decision: the mapping turns such a frame into all zeros, and the
// sender lets its first one past the frame gate and fades it out at the
// blackout rate. Were they to differ, a frame between the two would either be
// faded like a blackout while still lit, or mapped dark yet eased out slowly.
// Not 1: a fade to black on the page may stop just short of it.
inline constexpr double fullBlackout = 0.999;

// One lighting frame from the console page: two colours (0 to 255 per
// component), the intensity, blackout amount, burst accent and three audio
// band levels (0 to 1 each). Fields are listed in the page's order, so a
// designated initialiser names any subset and leaves the rest at the defaults.
struct ArtNetFrame {
    double r1 = 0;
    double g1 = 0;
    double b1 = 0;
    double r2 = 0;
    double g2 = 0;
    double b2 = 0;
    double intensity = 0.7;
    double blackout = 0;
    double burst = 0;
    double bass = 0;
    double mid = 0;
    double high = 0;

    // Reads the page's frame; every field ends up inside its range. A frame
    // without colour 2 uses colour 1 for it.
    static ArtNetFrame fromDict(const Dict& dict);

    bool isBlackout() const { return blackout >= fullBlackout; }

    bool operator==(const ArtNetFrame&) const = default;
};

}  // namespace klv
