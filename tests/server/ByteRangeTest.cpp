/*
 * Feeds a table of Range header values to parseByteRange and compares each result with an
 * inclusive pair of first and last offsets, or with nothing. The rows start with values that give
 * a range, such as closed, open-ended, suffix and listed ones, and go on to values that give none.
 * A new rule needs just a new row, because the rows share no state and one loop checks them.
 */
#include "server/ByteRange.h"

#include <gtest/gtest.h>

#include <limits>

namespace klv {
namespace {

struct RangeRow {
    std::string name;
    std::string value;
    std::int64_t size;
    std::optional<ByteRange> expected;  // nothing: the whole file with 200
};

TEST(ParseByteRangeTest, FollowsTheRangeRules) {
    // Larger than the 4 MiB cap on open ends: from 0 the range stops at 4194303, while from
    // 8388608 just 2097152 bytes remain and the file's last byte ends it.
    constexpr std::int64_t tenMiB = 10485760;
    // Still fits a 64-bit start and fails for lying beyond the file; the twenty-digit row does not
    // even fit.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::vector<RangeRow> rows = {
        {"first byte", "bytes=0-0", 10, ByteRange{0, 0}},
        {"middle", "bytes=2-5", 10, ByteRange{2, 5}},
        {"end past the file is cut", "bytes=3-100", 10, ByteRange{3, 9}},
        {"open end on a small file", "bytes=7-", 10, ByteRange{7, 9}},
        {"open end capped at 4 MiB", "bytes=0-", tenMiB, ByteRange{0, 4194303}},
        {"open end near the end", "bytes=8388608-", tenMiB, ByteRange{8388608, tenMiB - 1}},
        {"open end exactly 4 MiB before the end", "bytes=6291456-", tenMiB, ByteRange{6291456, tenMiB - 1}},
        {"suffix", "bytes=-3", 10, ByteRange{7, 9}},
        {"suffix longer than the file", "bytes=-500", 100, ByteRange{0, 99}},
        {"suffix with plus sign", "bytes=-+3", 10, ByteRange{7, 9}},
        {"suffix of zero", "bytes=-0", 10, std::nullopt},
        {"only the first of two ranges", "bytes=1-2,4-5", 10, ByteRange{1, 2}},
        {"empty pieces dropped", "bytes=,,3-4", 10, ByteRange{3, 4}},
        {"reversed", "bytes=5-2", 10, std::nullopt},
        {"start beyond the file", "bytes=10-", 10, std::nullopt},
        {"start beyond the file with end", "bytes=12-20", 10, std::nullopt},
        {"largest start", "bytes=" + std::to_string(largest) + "-", 10, std::nullopt},
        {"start overflows", "bytes=99999999999999999999-", 10, std::nullopt},
        {"three parts", "bytes=1-2-3", 10, std::nullopt},
        {"negative start", "bytes=-1-2", 10, std::nullopt},
        {"no dash", "bytes=5", 10, std::nullopt},
        {"capital unit", "Bytes=0-1", 10, std::nullopt},
        {"other unit", "items=0-1", 10, std::nullopt},
        {"letters in start", "bytes=a-3", 10, std::nullopt},
        {"letters in end", "bytes=1-x", 10, std::nullopt},
        {"letters in suffix", "bytes=-x", 10, std::nullopt},
        {"space inside", "bytes= 1-2", 10, std::nullopt},
        {"empty spec", "bytes=", 10, std::nullopt},
        {"dash only", "bytes=-", 10, std::nullopt},
        {"empty value", "", 10, std::nullopt},
        {"empty file", "bytes=0-0", 0, std::nullopt},
    };
    for (const RangeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares whole optionals, so a range where none is expected fails too, and the remaining
        // rows still run.
        EXPECT_EQ(parseByteRange(row.value, row.size), row.expected);
    }
}

}  // namespace
}  // namespace klv
