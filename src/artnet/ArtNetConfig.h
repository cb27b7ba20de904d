#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Dict.h"

namespace klv {

// The lighting output settings: stored in the vault's settings file and sent
// by the console page. Every configuration the sender holds is sanitised.
struct ArtNetConfig {
    bool enabled = false;
    std::string host = "255.255.255.255";
    std::int64_t universe = 0;
    std::int64_t startChannel = 1;
    std::string mode = "wash4";
    double masterDimmer = 0.85;

    static const ArtNetConfig defaultConfig;
    static constexpr std::array<std::string_view, 4> validModes{"single", "par6", "rgbw4", "wash4"};

    // DMX channels the rig occupies from startChannel on.
    std::int64_t channelCount() const;

    ArtNetConfig sanitized() const;

    Dict toDict() const;

    // Keys missing from `dict`, or holding a value of the wrong kind, keep the
    // fallback's value; the result is sanitised. An absent dict gives the
    // fallback, sanitised.
    static ArtNetConfig fromDict(const Dict* dict, const ArtNetConfig& fallback);

    static bool isValidIPv4(std::string_view text);
    static bool isValidMode(std::string_view mode);

    bool operator==(const ArtNetConfig&) const = default;
};

}  // namespace klv
