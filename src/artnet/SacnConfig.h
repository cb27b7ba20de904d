#pragma once

#include <cstdint>
#include <string>

#include "common/Dict.h"

namespace klv {

// The sACN output settings: stored in the vault's settings file and sent by
// the console page. Every configuration the sender holds is sanitised.
struct SacnConfig {
    bool enabled = false;
    std::int64_t universe = 1;
    std::int64_t priority = 100;
    // A unicast receiver, or empty for the universe's multicast group.
    std::string host;
    std::string sourceName = "KLV Varar";
    // Hops a multicast packet may cross: 1 keeps it on the rig's own segment.
    std::int64_t ttl = 1;

    static const SacnConfig defaultConfig;
    static constexpr std::size_t maxSourceNameBytes = 63;

    SacnConfig sanitized() const;

    Dict toDict() const;

    // Keys missing from `dict`, or holding a value of the wrong kind, keep the
    // fallback's value; the result is sanitised. An absent dict gives the
    // fallback, sanitised.
    static SacnConfig fromDict(const Dict* dict, const SacnConfig& fallback);

    bool operator==(const SacnConfig&) const = default;
};

}  // namespace klv
