/*
 * Joins two pieces of text and lets the result through only if it passes two checks in turn. A
 * first pass walks the characters and percent escapes; then the scheme is cut off and the
 * authority is split into host and port through views into the joined text. The joined text itself
 * is returned unchanged, and the first broken rule ends the check with none.
 */
#include "vault/WebAddress.h"

#include <algorithm>
#include <cctype>

#include "common/AsciiText.h"

namespace klv {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved, general delimiters and sub-delimiters of URL syntax.
bool isUrlCharacter(char c) {
    // isalnum follows the C locale in force, which may count bytes above 0x7F as letters, so the
    // second test holds it to ASCII.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    return allowed.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> serviceAddress(std::string_view base, std::string_view path) {
    std::string address;
    address.reserve(base.size() + path.size());
    address.append(base).append(path);

    for (std::size_t index = 0; index < address.size(); ++index) {
        const char c = address[index];
        if (c == '%') {
            // In "a%4" the escape starts at 1 and 1 + 2 reaches the size 3, so it is refused
            // before a digit is read.
            if (index + 2 >= address.size()) return std::nullopt;
            if (!isHexDigit(address[index + 1]) || !isHexDigit(address[index + 2])) return std::nullopt;
            index += 2;
        } else if (!isUrlCharacter(c)) {
            return std::nullopt;
        }
    }

    std::string_view rest = address;
    if (startsWithIgnoringAsciiCase(rest, "https://")) {
        rest.remove_prefix(8);
    } else if (startsWithIgnoringAsciiCase(rest, "http://")) {
        rest.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // The authority: optional user information, then a host (a bracketed IPv6
    // literal or a name) and an optional numeric port.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    // Brackets belong only around an IPv6 host.
    if (rest.substr(authorityEnd).find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // A `close` of 1 is "[]", brackets with no host between them.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) port = after.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        if (colon == 0 || authority.empty()) return std::nullopt;
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (authority.substr(0, colon).find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    // An empty port passes, so both "host" and "host:" are accepted; in "a:b:1" the port is "b:1",
    // which is refused.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return address;
}

}  // namespace klv
