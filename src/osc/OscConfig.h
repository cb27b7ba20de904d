#pragma once

#include <cstdint>

#include "common/Dict.h"

namespace klv {

// The OSC input's settings, stored in the vault's settings file and sent by
// the console page. Off by default; when on, it listens on every interface.
struct OscConfig {
    static constexpr std::int64_t minPort = 1024;
    static constexpr std::int64_t maxPort = 65535;

    bool enabled = false;
    std::uint16_t port = 9000;

    Dict toDict() const;
    // Keys missing from `dict`, or holding a value of the wrong kind or a port
    // outside minPort..maxPort, keep the fallback's value.
    static OscConfig fromDict(const Dict* dict, const OscConfig& fallback);

    bool operator==(const OscConfig&) const = default;
};

}  // namespace klv
