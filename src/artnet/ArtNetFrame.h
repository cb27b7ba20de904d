#pragma once

#include "common/Dict.h"

namespace klv {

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

    bool operator==(const ArtNetFrame&) const = default;
};

}  // namespace klv
