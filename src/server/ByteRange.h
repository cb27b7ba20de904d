#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace klv {

// An inclusive byte range of a file.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t length() const { return end - start + 1; }
    bool operator==(const ByteRange&) const = default;
};

// The largest answer to an open-ended range ("bytes=N-"): a media element
// asking for the rest of a large file receives this much and asks again.
inline constexpr std::int64_t maxOpenEndedRange = 4194304;

// The range a Range header value asks for in a file of `size` bytes, or
// nothing when the whole file is to be sent: no value, an empty file, a unit
// other than "bytes=", a malformed or unsatisfiable range. Only the first of
// several comma-separated ranges counts.
std::optional<ByteRange> parseByteRange(std::string_view rangeValue, std::int64_t size);

}  // namespace klv
