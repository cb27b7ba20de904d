#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klv {

// The Content-Length of a request head (without the blank line), 0 when the
// head is not UTF-8 or names no positive length. The first Content-Length
// line with a positive decimal value wins; the request line is skipped.
std::int64_t parseContentLength(std::string_view head);

// Whether `text` is well-formed UTF-8 without NUL bytes.
bool isValidHeadText(std::string_view text);

// What the router needs from a request head (without the blank line).
struct RequestHead {
    std::string method;      // the first token of the request line, upper-cased
    std::string target;      // the second token
    std::string path;        // the target before any '?', percent-decoded
    std::string rangeValue;  // the first Range line's value, trimmed; empty when absent
    std::optional<std::string> host;       // the first Host line's value, trimmed
    std::optional<std::string> origin;     // the first Origin line's value, trimmed
    std::optional<std::string> remoteKey;  // the first X-KLV-Remote-Key line's value, trimmed
};

// Nothing when the head is not UTF-8 or its request line has fewer than two
// tokens.
std::optional<RequestHead> parseRequestHead(std::string_view head);

// The percent-decoded form of a path; the text itself when an escape is
// malformed or the decoded bytes are not UTF-8 or contain a NUL byte.
std::string percentDecodedPath(std::string_view text);

}  // namespace klv
