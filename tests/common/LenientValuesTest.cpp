/*
 * Fixes how loosely JSON values are read as integers, doubles, flags and text. The number readers
 * answer nullopt for what they cannot read, whereas flags and parameters fall back to a default,
 * so their callers cannot tell wrong input from absent input.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/LenientValues.h"

namespace klv {
namespace {

struct IntRow {
    const char* name;
    Dict input;
    // nullopt also covers values outside the signed 64-bit range, which are refused rather than
    // clamped.
    std::optional<std::int64_t> expected;
};

// Numbers and strings follow different rules: the number 12.9 is truncated to 12, but the string
// 12.5 is refused.
TEST(LenientInt, ReadsIntegersFromNumbersAndDecimalStrings) {
    const IntRow rows[] = {
        {"integer", 12, 12},
        {"negative integer", -3, -3},
        {"fraction truncated toward zero", 12.9, 12},
        {"negative fraction truncated toward zero", -3.7, -3},
        {"digit string", "12", 12},
        {"plus sign", "+8", 8},
        {"minus sign", "-5", -5},
        {"smallest 64-bit value", "-9223372036854775808", INT64_MIN},
        {"largest 64-bit value", "9223372036854775807", INT64_MAX},
        {"string beyond 64 bits", "9223372036854775808", std::nullopt},
        {"decimal point in string", "12.5", std::nullopt},
        {"leading space", " 12", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"empty string", "", std::nullopt},
        {"unsigned beyond 64-bit signed range", 18446744073709551615ull, std::nullopt},
        {"huge double", 1e300, std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"array", Dict::array({1}), std::nullopt},
    };
    for (const IntRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lenientInt(row.input), row.expected);
    }
}

struct DoubleRow {
    const char* name;
    Dict input;
    std::optional<double> expected;
};

TEST(LenientDouble, ReadsNumbersAndWholeNumericStrings) {
    const DoubleRow rows[] = {
        {"float", 0.5, 0.5},
        {"integer", 3, 3.0},
        {"string", "0.5", 0.5},
        {"string with exponent", "1e2", 100.0},
        {"string with plus", "+0.25", 0.25},
        {"leading space", " 0.5", std::nullopt},
        {"trailing garbage", "0.5x", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"empty", "", std::nullopt},
        {"boolean", false, std::nullopt},
    };
    for (const DoubleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Exact comparison works because 0.5, 0.25, 3 and 100 all have exact binary forms.
        EXPECT_EQ(lenientDouble(row.input), row.expected);
    }
}

// Kept out of the table because NaN is unequal even to itself. A caller that needs a finite number
// must check for one.
TEST(LenientDouble, InfinityAndNanStringsParse) {
    EXPECT_TRUE(std::isinf(*lenientDouble("inf")));
    EXPECT_TRUE(std::isnan(*lenientDouble("nan")));
}

struct FlagRow {
    const char* name;
    Dict input;
    bool expected;
};

// This is narrower than C++ truth: the number 2 and the string "true" both give false.
TEST(LenientFlag, AcceptsBooleansAndOneOrZero) {
    const FlagRow rows[] = {
        {"true", true, true},          {"false", false, false},   {"one", 1, true},
        {"one as float", 1.0, true},   {"zero", 0, false},        {"two", 2, false},
        {"string true", "true", false}, {"null", nullptr, false}, {"object", Dict::object(), false},
    };
    for (const FlagRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lenientFlag(row.input), row.expected);
    }
}

TEST(Params, MissingOrMistypedMembersTakeDefaults) {
    Dict params{{"name", "x"}, {"count", 3}, {"on", 1}};
    EXPECT_EQ(stringParam(params, "name"), "x");
    // The key exists but holds a number, which is not converted to text.
    EXPECT_EQ(stringParam(params, "count", "fallback"), "fallback");
    EXPECT_EQ(stringParam(params, "missing", "fallback"), "fallback");
    EXPECT_TRUE(flagParam(params, "on"));
    EXPECT_FALSE(flagParam(params, "missing"));
    // Params that are no object at all act like an object without the key.
    EXPECT_FALSE(flagParam(Dict::array(), "on"));
}

// Whole numbers are reduced modulo 4294967296, so 4294967303 gives 7 and -1 gives 4294967295.
TEST(Uint32FromNumber, WrapsLikeADisplayIdentifier) {
    EXPECT_EQ(uint32FromNumber(5), 5u);
    EXPECT_EQ(uint32FromNumber(4294967296ll + 7), 7u);
    EXPECT_EQ(uint32FromNumber(-1), 4294967295u);
    EXPECT_EQ(uint32FromNumber(7.9), 7u);
    // Digit strings are refused here, although lenientInt accepts them.
    EXPECT_EQ(uint32FromNumber("5"), std::nullopt);
    EXPECT_EQ(uint32FromNumber(true), std::nullopt);
}

}  // namespace
}  // namespace klv
