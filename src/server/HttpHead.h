#pragma once

#include <cstdint>
#include <string_view>

namespace klv {

// The Content-Length of a request head (without the blank line), 0 when the
// head is not UTF-8 or names no positive length. The first Content-Length
// line with a positive decimal value wins; the request line is skipped.
std::int64_t parseContentLength(std::string_view head);

// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace klv
