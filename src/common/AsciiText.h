#pragma once

#include <string_view>

// Byte-wise text rules for protocol tokens (header names, URL schemes) and
// other ASCII-only fields; bytes above 0x7F are never letters or spaces here.
namespace klv {

inline constexpr std::string_view asciiSpacesAndTabs = " \t";
inline constexpr std::string_view asciiWhitespace = " \t\n\r\v\f";

// Whether `text` begins with `prefix`, ASCII letters compared without case.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// Whether `a` and `b` are the same text, ASCII letters compared without case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without the leading and trailing bytes that appear in `characters`.
std::string_view trimmedAscii(std::string_view text, std::string_view characters = asciiWhitespace);

}  // namespace klv
