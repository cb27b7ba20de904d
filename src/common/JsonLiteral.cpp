#include "common/JsonLiteral.h"

#include <optional>

namespace klv {

std::string compactJson(const Dict& value, const std::string& fallback) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

std::string jsonLiteral(const Dict& value) {
    std::string text = compactJson(value, "null");
    // U+2028 and U+2029 (E2 80 A8 and E2 80 A9 in UTF-8) end a line in a
    // script; most replies hold neither, and go out as they are.
    std::size_t lineSeparator = text.find('\xE2');
    if (lineSeparator == std::string::npos) return text;
    std::string escaped;
    escaped.reserve(text.size() + 16);
    std::size_t copiedUpTo = 0;
    for (; lineSeparator != std::string::npos; lineSeparator = text.find('\xE2', lineSeparator + 1)) {
        if (lineSeparator + 2 >= text.size() || text[lineSeparator + 1] != '\x80') continue;
        const char last = text[lineSeparator + 2];
        if (last != '\xA8' && last != '\xA9') continue;
        escaped.append(text, copiedUpTo, lineSeparator - copiedUpTo).append(last == '\xA8' ? "\\u2028" : "\\u2029");
        copiedUpTo = lineSeparator + 3;
    }
    escaped.append(text, copiedUpTo);
    return escaped;
}

namespace {

std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool isHighSurrogate(std::optional<unsigned> unit) { return unit && *unit >= 0xD800 && *unit <= 0xDBFF; }
bool isLowSurrogate(std::optional<unsigned> unit) { return unit && *unit >= 0xDC00 && *unit <= 0xDFFF; }

// JavaScript strings may hold half a surrogate pair, which JSON.stringify
// writes as an escape that no UTF-8 text can carry; each such escape becomes
// U+FFFD, as a decoder does with any unpaired half. Nothing is copied unless
// one is there.
std::string_view withoutLoneSurrogates(std::string_view text, std::string& storage) {
    std::size_t copiedUpTo = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] != 'u') {
            ++i;  // any other escape, a backslash among them
            continue;
        }
        const std::optional<unsigned> unit = hexQuad(text, i + 2);
        const bool paired = isHighSurrogate(unit) && i + 7 < text.size() && text[i + 6] == '\\' &&
                            text[i + 7] == 'u' && isLowSurrogate(hexQuad(text, i + 8));
        if (paired) {
            i += 11;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            storage.append(text.substr(copiedUpTo, i - copiedUpTo)).append("\\ufffd");
            copiedUpTo = i + 6;
            i += 5;
        }
    }
    if (copiedUpTo == 0) return text;
    storage.append(text.substr(copiedUpTo));
    return storage;
}

}  // namespace

Dict parseBoundedJson(std::string_view text, bool* tooDeep) {
    std::string repaired;
    text = withoutLoneSurrogates(text, repaired);
    bool leftOut = false;
    // The parser keeps its own stack on the heap; only the value it builds
    // needs bounding. A container refused at its start is skipped whole.
    Dict parsed = Dict::parse(
        text,
        [&leftOut](int depth, Dict::parse_event_t event, Dict&) {
            const bool opens = event == Dict::parse_event_t::object_start || event == Dict::parse_event_t::array_start;
            if (!opens || depth < maxJsonDepth) return true;
            leftOut = true;
            return false;
        },
        /*allow_exceptions=*/false);
    if (tooDeep != nullptr) *tooDeep = leftOut;
    return parsed;
}

}  // namespace klv
