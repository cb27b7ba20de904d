/*
 * Turns a Range header value and a file size into one inclusive byte range, or nothing. The value
 * is cut down to its first non-empty piece, split at its single dash, and read as a suffix, a
 * closed or an open-ended range. One final check covers all three forms.
 */
#include "server/ByteRange.h"

#include <algorithm>

#include "common/LenientValues.h"

namespace klv {
namespace {

constexpr std::string_view unitPrefix = "bytes=";

// The first non-empty comma-separated piece (empty when there is none).
std::string_view firstRangeSpec(std::string_view spec) {
    while (true) {
        std::size_t comma = spec.find(',');
        std::string_view piece = spec.substr(0, comma);
        if (!piece.empty() || comma == std::string_view::npos) return piece;
        spec.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<ByteRange> parseByteRange(std::string_view rangeValue, std::int64_t size) {
    if (rangeValue.empty() || size <= 0 || !rangeValue.starts_with(unitPrefix)) return std::nullopt;
    std::string_view piece = firstRangeSpec(rangeValue.substr(unitPrefix.size()));

    std::size_t dash = piece.find('-');
    // Exactly one dash is required, so "5--9" is refused, as is an empty piece.
    if (dash == std::string_view::npos || piece.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view first = piece.substr(0, dash);
    const std::string_view second = piece.substr(dash + 1);

    ByteRange range;
    // A suffix counts from the end: "-500" of 2000 bytes gives 1500 to 1999.
    if (first.empty() && !second.empty()) {
        std::optional<std::int64_t> suffix = parseDecimalInt64(second);
        if (!suffix) return std::nullopt;
        // A '-' sign would have made a third part, so the suffix is not negative.
        range.start = *suffix >= size ? 0 : size - *suffix;
        range.end = size - 1;
    } else {
        std::optional<std::int64_t> start = parseDecimalInt64(first);
        if (!start) return std::nullopt;
        range.start = *start;
        if (!second.empty()) {
            std::optional<std::int64_t> end = parseDecimalInt64(second);
            if (!end) return std::nullopt;
            range.end = std::min(size - 1, *end);
        } else if (*start >= size - maxOpenEndedRange) {  // also keeps a huge start from overflowing
            range.end = size - 1;
        } else {
            // The end is inclusive, hence the -1: "0-" of a 10000000-byte file ends at 4194303.
            range.end = *start + maxOpenEndedRange - 1;
        }
    }
    // Also refuses "-0" and a start at or past the size, since both leave the end below the start.
    if (range.start < 0 || range.end >= size || range.end < range.start) return std::nullopt;
    return range;
}

}  // namespace klv
