#pragma once

#include <string>
#include <string_view>

#include "common/Dict.h"

namespace klv {

// The text of a JavaScript literal for `value`: compact JSON with non-ASCII
// characters as UTF-8, and U+2028 / U+2029 escaped because JavaScript source
// treats them as line terminators inside string literals. "null" when the
// value cannot be serialised (for example a string that is not UTF-8).
std::string jsonLiteral(const Dict& value);

// Compact JSON text, or `fallback` when the value cannot be serialised.
std::string compactJson(const Dict& value, const std::string& fallback);

// Nesting deeper than any show, setting or message of this host has: what a
// copy or a dump of a value can recurse through without exhausting a stack.
constexpr int maxJsonDepth = 256;

// Parses JSON text that comes from outside the process (a page, a file, a
// server), which may nest values thousands deep. Values below maxJsonDepth
// are left out (an array or object at that depth is dropped from its parent),
// and `tooDeep`, when given, tells whether any was. Half a surrogate pair
// escaped in a string (which JavaScript strings may hold) reads as U+FFFD.
// Text that is no JSON gives a discarded value.
Dict parseBoundedJson(std::string_view text, bool* tooDeep = nullptr);

}  // namespace klv
