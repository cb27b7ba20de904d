/*
 * Turns the page's loosely typed dictionary into a lighting frame whose fields are all finite and
 * in range. Each value is looked up, converted leniently, replaced by a default when that yields
 * nothing, and limited last, so the channel mapping can calculate without checking again.
 */
#include "artnet/ArtNetFrame.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "common/LenientValues.h"

namespace klv {
namespace {

std::optional<double> num(const Dict& dict, std::string_view key) {
    const Dict* value = member(dict, key);
    if (value == nullptr) return std::nullopt;
    return lenientDouble(*value);
}

// Non-finite values become 0; the rest are limited to [0, maximum].
double limited(double value, double maximum) {
    // Tested before the limits: positive infinity would otherwise become the maximum, which is
    // full brightness.
    if (!std::isfinite(value)) return 0;
    value = std::min(value, maximum);
    return value < 0 ? 0 : value;
}

double blackoutValue(const Dict& dict) {
    const Dict* value = member(dict, "blackout");
    // A boolean counts as all or nothing: true gives 1, which is past the full blackout threshold.
    if (value != nullptr && value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    return num(dict, "blackout").value_or(0);
}

}  // namespace

ArtNetFrame ArtNetFrame::fromDict(const Dict& dict) {
    ArtNetFrame frame;
    frame.r1 = limited(num(dict, "r1").value_or(0), 255);
    frame.g1 = limited(num(dict, "g1").value_or(0), 255);
    frame.b1 = limited(num(dict, "b1").value_or(0), 255);
    // The fallback works per component and needs colour 1 read first: a frame with only r2 takes
    // g2 and b2 from colour 1.
    frame.r2 = limited(num(dict, "r2").value_or(frame.r1), 255);
    frame.g2 = limited(num(dict, "g2").value_or(frame.g1), 255);
    frame.b2 = limited(num(dict, "b2").value_or(frame.b1), 255);
    frame.intensity = limited(num(dict, "intensity").value_or(0.7), 1);
    frame.blackout = limited(blackoutValue(dict), 1);
    frame.burst = limited(num(dict, "burst").value_or(0), 1);
    frame.bass = limited(num(dict, "bass").value_or(0), 1);
    frame.mid = limited(num(dict, "mid").value_or(0), 1);
    frame.high = limited(num(dict, "high").value_or(0), 1);
    return frame;
}

}  // namespace klv
