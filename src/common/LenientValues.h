#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Dict.h"

// Lenient readers for values that arrive from pages, settings files and
// manifests. None of them throws; a value of the wrong kind reads as absent.
namespace klv {

// A boolean flag: true or false, the numbers 1 and 0 counting as true and
// false; anything else (strings included) is false.
bool lenientFlag(const Dict& value);

// The flag stored under `key` of an object; false when missing.
bool flagParam(const Dict& object, std::string_view key);

// The string under `key`, or `fallback` when missing or not a string.
std::string stringParam(const Dict& object, std::string_view key, std::string_view fallback = {});

// An integer: integral numbers as they are, other numbers truncated toward
// zero, strings of an optional sign and ASCII digits only. Values outside the
// signed 64-bit range, non-finite numbers and anything else give no value.
std::optional<std::int64_t> lenientInt(const Dict& value);

// A double: any number, or a string that parses as a floating-point number in
// its entirety (no leading white space, nothing left over).
std::optional<double> lenientDouble(const Dict& value);

// The strict text readers behind the two above, shared with other parsers.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);
std::optional<double> parseWholeDouble(std::string_view text);

// The member `key` of `object`, or nullptr when `object` is not an object or
// lacks it.
const Dict* member(const Dict& object, std::string_view key);

}  // namespace klv

namespace klv {

// A number converted to an unsigned 32-bit value the way a display identifier
// is: integers wrap modulo 2^32, other numbers are truncated toward zero
// first. No value for non-numbers and non-finite numbers.
std::optional<std::uint32_t> uint32FromNumber(const Dict& value);

}  // namespace klv
