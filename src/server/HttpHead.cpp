/*
 * Reads a raw request head as views into the caller's text and copies out only what is kept, so a
 * parsed result outlives the receive buffer. Both parsers first reject text that is not valid
 * UTF-8 or holds a NUL. parseRequestHead then splits the head into lines, takes two tokens from
 * the first and looks up headers in the rest. parseContentLength walks the lines itself without
 * building a list. Header names match in any ASCII case, and only CR LF ends a line.
 */
#include "server/HttpHead.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/LenientValues.h"
#include "common/AsciiText.h"
#include "common/UnicodeText.h"

namespace klv {
namespace {

// The lines of a head, split at every CR LF.
std::vector<std::string_view> headLines(std::string_view head) {
    constexpr std::string_view lineBreak = "\r\n";
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    while (true) {
        std::size_t lineEnd = head.find(lineBreak, lineStart);
        if (lineEnd == std::string_view::npos) {
            // The tail is added even when empty, so the result holds at least one line and front()
            // on it is valid for any head.
            lines.push_back(head.substr(lineStart));
            return lines;
        }
        lines.push_back(head.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + lineBreak.size();
    }
}

// The trimmed value of the first header line named `lowerPrefix` (with its
// colon); the request line is skipped.
std::optional<std::string_view> headerValue(const std::vector<std::string_view>& lines, std::string_view lowerPrefix) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (startsWithIgnoringAsciiCase(lines[i], lowerPrefix)) {
            // A header that is present but blank gives an empty view, not nullopt, so callers can
            // tell it from an absent one.
            return trimmedAscii(lines[i].substr(lowerPrefix.size()), asciiSpacesAndTabs);
        }
    }
    return std::nullopt;
}

// The target before its query: the target is split at the first '?', empty
// pieces are dropped and the first piece left is the path ("/" if none).
std::string_view pathPart(std::string_view target) {
    // "/a?b=1" gives "/a". With the '?' in front, "?x=1" gives "x=1", because the empty piece
    // before it is dropped, and a lone "?" gives "/".
    std::size_t question = target.find('?');
    if (question == std::string_view::npos) return target.empty() ? "/" : target;
    if (question > 0) return target.substr(0, question);
    std::string_view rest = target.substr(question + 1);
    return rest.empty() ? "/" : rest;
}

}  // namespace

std::string percentDecodedPath(std::string_view text) {
    // The end pointer is passed because a view need not end in NUL. The result is GLib's own
    // allocation, so it has to go back through g_free.
    std::unique_ptr<char, decltype(&g_free)> decoded(
        g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr), &g_free);
    if (!decoded) return std::string(text);
    // GLib refuses an escaped NUL; a decoded result must also be UTF-8.
    std::string result(decoded.get());
    if (!isWellFormedUtf8(result)) return std::string(text);
    return result;
}

std::optional<RequestHead> parseRequestHead(std::string_view head) {
    if (!isValidHeadText(head)) return std::nullopt;
    std::vector<std::string_view> lines = headLines(head);
    std::vector<std::string_view> tokens;
    std::string_view requestLine = lines.front();
    std::size_t position = 0;
    // Stops after two tokens, so the protocol version is not looked at. A run of spaces yields no
    // empty tokens: in "GET  /a" the second space is found at position 4 itself and is skipped.
    // When no space is left, position ends one past the line's size, which ends the loop.
    while (position < requestLine.size() && tokens.size() < 2) {
        std::size_t space = requestLine.find(' ', position);
        std::size_t end = space == std::string_view::npos ? requestLine.size() : space;
        if (end > position) tokens.push_back(requestLine.substr(position, end - position));
        position = end + 1;
    }
    if (tokens.size() < 2) return std::nullopt;

    RequestHead parsed;
    parsed.method = uppercased(tokens[0]);
    parsed.target = std::string(tokens[1]);
    parsed.path = percentDecodedPath(pathPart(tokens[1]));
    // Unlike the optional fields below, an absent Range and a blank one both become an empty
    // string here.
    parsed.rangeValue = std::string(headerValue(lines, "range:").value_or(std::string_view()));
    if (std::optional<std::string_view> host = headerValue(lines, "host:")) parsed.host = std::string(*host);
    if (std::optional<std::string_view> origin = headerValue(lines, "origin:")) parsed.origin = std::string(*origin);
    if (std::optional<std::string_view> key = headerValue(lines, "x-klv-remote-key:")) {
        parsed.remoteKey = std::string(*key);
    }
    return parsed;
}

bool isValidHeadText(std::string_view text) {
    return isWellFormedUtf8(text) && text.find('\0') == std::string_view::npos;
}

std::int64_t parseContentLength(std::string_view head) {
    if (!isValidHeadText(head)) return 0;
    constexpr std::string_view lineBreak = "\r\n";
    std::size_t lineStart = head.find(lineBreak);
    if (lineStart == std::string_view::npos) return 0;
    lineStart += lineBreak.size();
    // lineStart equals the size when the head ends in CR LF; substr accepts that position and
    // gives an empty last line.
    while (lineStart <= head.size()) {
        std::size_t lineEnd = head.find(lineBreak, lineStart);
        std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                          : lineEnd - lineStart);
        constexpr std::string_view name = "content-length:";
        if (startsWithIgnoringAsciiCase(line, name)) {
            std::optional<std::int64_t> value =
                parseDecimalInt64(trimmedAscii(line.substr(name.size()), asciiSpacesAndTabs));
            // A zero, negative or unreadable value does not end the search: after "Content-Length:
            // 0" a later line with 12 still gives 12.
            if (value && *value > 0) return *value;
        }
        if (lineEnd == std::string_view::npos) break;
        lineStart = lineEnd + lineBreak.size();
    }
    return 0;
}

}  // namespace klv
