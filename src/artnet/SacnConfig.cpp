#include "artnet/SacnConfig.h"

#include <algorithm>

#include "artnet/ArtNetConfig.h"
#include "common/AsciiText.h"
#include "common/LenientValues.h"

namespace klv {

const SacnConfig SacnConfig::defaultConfig{};

namespace {

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string truncatedUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

SacnConfig SacnConfig::sanitized() const {
    SacnConfig copy = *this;
    copy.universe = std::clamp<std::int64_t>(universe, 1, 63999);
    copy.priority = std::clamp<std::int64_t>(priority, 0, 200);
    copy.host = std::string(trimmedAscii(host));
    if (!ArtNetConfig::isValidIPv4(copy.host)) copy.host.clear();
    copy.sourceName = truncatedUtf8(std::string(trimmedAscii(sourceName)), maxSourceNameBytes);
    // Receivers list sources by name: a nameless one would be anonymous.
    if (copy.sourceName.empty()) copy.sourceName = defaultConfig.sourceName;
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
