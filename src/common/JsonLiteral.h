#pragma once

#include <string>

#include "common/Dict.h"

namespace klv {

// The text of a JavaScript literal for `value`: compact JSON with non-ASCII
// characters as UTF-8, and U+2028 / U+2029 escaped because JavaScript source
// treats them as line terminators inside string literals. "null" when the
// value cannot be serialised (for example a string that is not UTF-8).
std::string jsonLiteral(const Dict& value);

// Compact JSON text, or `fallback` when the value cannot be serialised.
std::string compactJson(const Dict& value, const std::string& fallback);

}  // namespace klv
