/*
 * Holds the Art-Net output settings and converts them to and from JSON-like dictionaries. Input
 * passes through fromDict, which lays usable values over a fallback and ends in sanitized, so its
 * result is within range whatever the dictionary or fallback held. toDict writes the fields as
 * they are, under the same keys that fromDict reads.
 */
#include "artnet/ArtNetConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

#include "common/AsciiText.h"
#include "common/LenientValues.h"

namespace klv {

const ArtNetConfig ArtNetConfig::defaultConfig{};

namespace {

// Limits the value to 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0. NaN needs its own test because
// it would pass through both comparisons unchanged.
double sanitizedDimmer(double value) {
    // NaN counts as absent in the upper limit and therefore becomes 1.0.
    double limited = std::isnan(value) ? 1.0 : std::min(value, 1.0);
    return limited < 0.0 ? 0.0 : limited;
}

}  // namespace

bool ArtNetConfig::isValidMode(std::string_view candidate) {
    return std::find(validModes.begin(), validModes.end(), candidate) != validModes.end();
}

std::int64_t ArtNetConfig::channelCount() const {
    if (mode == "par6") return 24;
    if (mode == "single") return 4;
    // "wash4" and any unrecognised mode get 16 channels.
    return 16;
}

bool ArtNetConfig::isValidIPv4(std::string_view text) {
    if (text.empty()) return false;
    std::string terminated(text);
    // inet_pton stops at the first zero byte, so text with an embedded one could otherwise pass on
    // its leading part alone.
    if (terminated.size() != std::char_traits<char>::length(terminated.c_str())) return false;
    in_addr address{};
    return ::inet_pton(AF_INET, terminated.c_str(), &address) == 1;
}

ArtNetConfig ArtNetConfig::sanitized() const {
    ArtNetConfig copy = *this;
    copy.host = std::string(trimmedAscii(host));
    // An empty or malformed host falls back to the limited broadcast address.
    if (!isValidIPv4(copy.host)) copy.host = "255.255.255.255";
    copy.universe = std::clamp<std::int64_t>(universe, 0, 15);
    // At the upper limit of 480, the widest mode's 24 channels end at 503, still inside a
    // 512-channel universe.
    copy.startChannel = std::clamp<std::int64_t>(startChannel, 1, 480);
    if (!isValidMode(copy.mode)) copy.mode = "wash4";
    copy.masterDimmer = sanitizedDimmer(masterDimmer);
    return copy;
}

Dict ArtNetConfig::toDict() const {
    return Dict{{"enabled", enabled},           {"host", host}, {"universe", universe},
                {"startChannel", startChannel}, {"mode", mode}, {"masterDimmer", masterDimmer}};
}

ArtNetConfig ArtNetConfig::fromDict(const Dict* dict, const ArtNetConfig& fallback) {
    if (dict == nullptr) return fallback.sanitized();
    // Starting from the fallback means that a missing key or a value of the wrong type keeps the
    // fallback's setting. For example, a dictionary with only universe 20 changes that field
    // alone, and sanitizing then lowers it to 15.
    ArtNetConfig assembled = fallback;
    if (const Dict* value = member(*dict, "enabled"); value && value->is_boolean()) assembled.enabled = value->get<bool>();
    if (const Dict* value = member(*dict, "host"); value && value->is_string()) assembled.host = value->get<std::string>();
    if (const Dict* value = member(*dict, "universe")) assembled.universe = lenientInt(*value).value_or(fallback.universe);
    if (const Dict* value = member(*dict, "startChannel")) {
        assembled.startChannel = lenientInt(*value).value_or(fallback.startChannel);
    }
    if (const Dict* value = member(*dict, "mode"); value && value->is_string()) assembled.mode = value->get<std::string>();
    if (const Dict* value = member(*dict, "masterDimmer")) {
        assembled.masterDimmer = lenientDouble(*value).value_or(fallback.masterDimmer);
    }
    return assembled.sanitized();
}

}  // namespace klv
