/*
 * Turns sACN settings to and from their dictionary form and brings them into the ranges the output
 * relies on. fromDict lays the readable keys over the fallback and passes the result through
 * sanitized, so range checks live in one place.
 */
#include "artnet/SacnConfig.h"

#include <algorithm>

#include "artnet/ArtNetConfig.h"
#include "common/AsciiText.h"
#include "common/LenientValues.h"
#include "common/UnicodeText.h"

namespace klv {

const SacnConfig SacnConfig::defaultConfig{};

SacnConfig SacnConfig::sanitized() const {
    SacnConfig copy = *this;
    copy.universe = std::clamp<std::int64_t>(universe, 1, 63999);
    copy.priority = std::clamp<std::int64_t>(priority, 0, 200);
    // Trimmed before the check, so spaces around a valid address do not cost the host. An invalid
    // host becomes empty, which selects multicast.
    copy.host = std::string(trimmedAscii(host));
    if (!ArtNetConfig::isValidIPv4(copy.host)) copy.host.clear();
    copy.sourceName = std::string(trimmedAscii(sourceName));
    // Cut between whole UTF-8 characters.
    if (copy.sourceName.size() > maxSourceNameBytes) {
        // With 62 ASCII bytes and then a two-byte character, byte 63 falls inside that character,
        // so the name is cut to 62 bytes.
        copy.sourceName.resize(utf8CharacterStart(copy.sourceName, maxSourceNameBytes));
    }
    // Receivers list sources by name: a nameless one would be anonymous.
    if (copy.sourceName.empty()) copy.sourceName = defaultConfig.sourceName;
    // The IPv4 TTL is a single byte, and 0 would keep multicast on this machine.
    copy.ttl = std::clamp<std::int64_t>(ttl, 1, 255);
    return copy;
}

Dict SacnConfig::toDict() const {
    return Dict{{"enabled", enabled}, {"universe", universe},     {"priority", priority},
                {"host", host},       {"sourceName", sourceName}, {"ttl", ttl}};
}

SacnConfig SacnConfig::fromDict(const Dict* dict, const SacnConfig& fallback) {
    if (dict == nullptr) return fallback.sanitized();
    SacnConfig assembled = fallback;
    if (const Dict* value = member(*dict, "enabled"); value && value->is_boolean()) assembled.enabled = value->get<bool>();
    // An unreadable number keeps the fallback, but a readable one out of range is clamped: 70000
    // becomes 63999.
    if (const Dict* value = member(*dict, "universe")) assembled.universe = lenientInt(*value).value_or(fallback.universe);
    if (const Dict* value = member(*dict, "priority")) assembled.priority = lenientInt(*value).value_or(fallback.priority);
    if (const Dict* value = member(*dict, "host"); value && value->is_string()) assembled.host = value->get<std::string>();
    if (const Dict* value = member(*dict, "sourceName"); value && value->is_string()) {
        assembled.sourceName = value->get<std::string>();
    }
    if (const Dict* value = member(*dict, "ttl")) assembled.ttl = lenientInt(*value).value_or(fallback.ttl);
    return assembled.sanitized();
}

}  // namespace klv
