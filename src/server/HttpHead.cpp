#include "server/HttpHead.h"

#include <glib.h>

#include <optional>

#include "common/LenientValues.h"

namespace klv {
namespace {

bool startsWithCaseInsensitive(std::string_view line, std::string_view lowerPrefix) {
    if (line.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (g_ascii_tolower(line[i]) != lowerPrefix[i]) return false;
    }
    return true;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    return g_utf8_validate_len(text.data(), static_cast<gsize>(text.size()), nullptr);
}

std::int64_t parseContentLength(std::string_view head) {
    if (!isValidUtf8(head)) return 0;
    constexpr std::string_view lineBreak = "\r\n";
    std::size_t lineStart = head.find(lineBreak);
    if (lineStart == std::string_view::npos) return 0;
    lineStart += lineBreak.size();
    while (lineStart <= head.size()) {
        std::size_t lineEnd = head.find(lineBreak, lineStart);
        std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                          : lineEnd - lineStart);
        constexpr std::string_view name = "content-length:";
        if (startsWithCaseInsensitive(line, name)) {
            std::optional<std::int64_t> value = parseDecimalInt64(trimSpacesAndTabs(line.substr(name.size())));
            if (value && *value > 0) return *value;
        }
        if (lineEnd == std::string_view::npos) break;
        lineStart = lineEnd + lineBreak.size();
    }
    return 0;
}

}  // namespace klv
