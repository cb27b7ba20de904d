/*
 * Reads flags, strings and numbers out of JSON values whose type is not certain, without throwing
 * on a mismatch. The keyed readers look a value up through member and then convert it; the number
 * readers take the value itself and hand strings to the two text parsers. A value that does not
 * fit comes back as false, the fallback or an empty optional. Nothing is clamped to a range.
 */
#include "common/LenientValues.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace klv {

// The pointer refers into `object`, so it lasts only as long as that entry does. A key that holds
// JSON null still gives a pointer, not nullptr.
const Dict* member(const Dict& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Numbers count only when equal to 1, so 1 and 1.0 are true while 2 is false, as is the string
// "true".
bool lenientFlag(const Dict& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        double number = value.get<double>();
        if (number == 1.0) return true;
    }
    return false;
}

bool flagParam(const Dict& object, std::string_view key) {
    const Dict* value = member(object, key);
    return value != nullptr && lenientFlag(*value);
}

std::string stringParam(const Dict& object, std::string_view key, std::string_view fallback) {
    const Dict* value = member(object, key);
    if (value != nullptr && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN parses too.
    std::int64_t accumulated = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With -922337203685477580
        // accumulated, a digit 8 passes and lands exactly on the minimum, while a 9 is refused.
        if (accumulated < (minimum + digit) / 10) return std::nullopt;
        accumulated = accumulated * 10 - digit;
    }
    if (negative) return accumulated;
    // "9223372036854775808" without a minus sign ends here: negating the minimum would overflow.
    if (accumulated == minimum) return std::nullopt;
    return -accumulated;
}

std::optional<double> parseWholeDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned char first = static_cast<unsigned char>(text.front());
    // strtod_l would skip leading white space by itself.
    if (std::isspace(first)) return std::nullopt;
    std::string copy(text);
    if (copy.size() != std::char_traits<char>::length(copy.c_str())) return std::nullopt;
    // Created once and kept, so the decimal separator stays a point whatever locale the process
    // sets.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    // Trailing characters refuse the whole text: "1.5x" stops at the x.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> lenientInt(const Dict& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number()) {
        double number = value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                    : value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        // Rounds toward zero: 3.9 gives 3 and -3.9 gives -3.
        double truncated = std::trunc(number);
        // 2^63 itself is out of range; -2^63 is not.
        if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    // Strings must be whole decimal integers, so "3.9" gives nothing although the number 3.9 gives
    // 3.
    if (value.is_string()) return parseDecimalInt64(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> lenientDouble(const Dict& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parseWholeDouble(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace klv

namespace klv {

// Integers wrap modulo 2^32 rather than fail: -1 becomes 4294967295 and 4294967296 becomes 0.
std::optional<std::uint32_t> uint32FromNumber(const Dict& value) {
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
    if (value.is_number_float()) {
        // Goes through int64 because converting a negative or too large double straight to uint32
        // is undefined; -1.5 becomes -1, then 4294967295.
        std::optional<std::int64_t> truncated = lenientInt(value);
        if (!truncated) return std::nullopt;
        return static_cast<std::uint32_t>(*truncated);
    }
    return std::nullopt;
}

}  // namespace klv
