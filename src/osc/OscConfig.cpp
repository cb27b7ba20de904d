/*
 * Converts the OSC settings to and from a Dict, judging each key separately so that one bad value
 * does not discard the other.
 */
#include "osc/OscConfig.h"

#include "common/LenientValues.h"

namespace klv {

Dict OscConfig::toDict() const { return Dict{{"enabled", enabled}, {"port", port}}; }

OscConfig OscConfig::fromDict(const Dict* dict, const OscConfig& fallback) {
    OscConfig config = fallback;
    if (dict == nullptr || !dict->is_object()) return config;
    if (const Dict* enabled = member(*dict, "enabled"); enabled != nullptr && enabled->is_boolean()) {
        config.enabled = enabled->get<bool>();
    }
    if (const Dict* port = member(*dict, "port"); port != nullptr && port->is_number_integer()) {
        const std::optional<std::int64_t> value = lenientInt(*port);
        // The range is checked on the 64-bit value before narrowing; otherwise 74536 would wrap to
        // port 9000.
        if (value && *value >= minPort && *value <= maxPort) config.port = static_cast<std::uint16_t>(*value);
    }
    return config;
}

}  // namespace klv
