#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klv {

// `base` + `path` joined as plain text, or none unless the result is a
// well-formed http or https URL: ASCII only, every character one that a URL
// may carry (no spaces, quotes, angle brackets, braces, "|", "\", "^", "`"),
// each "%" followed by two hex digits, and a host after "//".
std::optional<std::string> serviceAddress(std::string_view base, std::string_view path);

}  // namespace klv
