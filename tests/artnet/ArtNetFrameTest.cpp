/*
 * Checks how a loose dictionary becomes an ArtNetFrame. One parameterized test converts the input
 * of a row and compares the result with the complete frame that row expects. The rows fix the
 * outcome for missing keys, wrong types, numeric strings and values out of range, so a change to a
 * default or a limit shows up as a named row failing.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "artnet/ArtNetFrame.h"

namespace klv {
namespace {

struct FrameRow {
    std::string name;
    Dict input;
    // Members a row leaves out keep the defaults of ArtNetFrame, intensity 0.7 among them, so
    // changing a default changes what many rows expect.
    ArtNetFrame expected;
};

// Named in test listings by its row name rather than a dump of its bytes.
void PrintTo(const FrameRow& row, std::ostream* out) { *out << row.name; }

class ArtNetFrameFromDict : public testing::TestWithParam<FrameRow> {};

// The frames are compared whole, so a field the row does not mention must still hold its default.
TEST_P(ArtNetFrameFromDict, CoercesEveryFieldIntoItsRange) {
    const FrameRow& row = GetParam();
    EXPECT_EQ(ArtNetFrame::fromDict(row.input), row.expected);
}

// Unusable and non-finite input differ: an intensity of false falls back to 0.7, while the string
// "nan" gives 0. The closing lambda turns row names into test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArtNetFrameFromDict,
    testing::Values(
        FrameRow{"EmptyIsTheDefaultFrame", Dict::object(), ArtNetFrame{}},
        FrameRow{"NotAnObjectIsTheDefaultFrame", Dict::array({1, 2}), ArtNetFrame{}},
        FrameRow{"ColourOneAloneLightsColourTwo",
                 {{"r1", 10}, {"g1", 20.5}, {"b1", "30"}},
                 ArtNetFrame{.r1 = 10, .g1 = 20.5, .b1 = 30, .r2 = 10, .g2 = 20.5, .b2 = 30}},
        FrameRow{"ColourTwoCopiesTheLimitedColourOne",
                 {{"r1", 300}, {"g1", -5}, {"b1", 0}},
                 ArtNetFrame{.r1 = 255, .g1 = 0, .b1 = 0, .r2 = 255, .g2 = 0, .b2 = 0}},
        FrameRow{"ColourTwoGivenIsKept",
                 {{"r1", 255}, {"r2", 0}, {"b2", 255}},
                 ArtNetFrame{.r1 = 255, .r2 = 0, .b2 = 255}},
        FrameRow{"StringsParseWhole",
                 {{"r1", "128"}, {"g1", " 12"}, {"b1", "12px"}, {"intensity", "0.25"}},
                 ArtNetFrame{.r1 = 128, .r2 = 128, .intensity = 0.25}},
        FrameRow{"NonFiniteStringsGiveZero",
                 {{"r1", "NaN"}, {"g1", "inf"}, {"b1", "-inf"}, {"intensity", "nan"}, {"bass", "infinity"}},
                 ArtNetFrame{.intensity = 0}},
        FrameRow{"MissingIntensityIsPointSeven", {{"bass", 2}}, ArtNetFrame{.intensity = 0.7, .bass = 1}},
        FrameRow{"UnitFieldsAreLimited",
                 {{"intensity", 1.5}, {"burst", -1}, {"bass", 2}, {"mid", 0.5}, {"high", 3}},
                 ArtNetFrame{.intensity = 1, .burst = 0, .bass = 1, .mid = 0.5, .high = 1}},
        FrameRow{"BlackoutTrueIsOne", {{"blackout", true}}, ArtNetFrame{.blackout = 1}},
        FrameRow{"BlackoutFalseIsZero", {{"blackout", false}}, ArtNetFrame{.blackout = 0}},
        FrameRow{"BlackoutNumberIsLimited", {{"blackout", 7}}, ArtNetFrame{.blackout = 1}},
        FrameRow{"BooleansElsewhereAreNotNumbers",
                 {{"r1", true}, {"intensity", false}, {"burst", true}},
                 ArtNetFrame{}},
        FrameRow{"NullsAndObjectsAreMissing",
                 {{"r1", nullptr}, {"g1", Dict::object()}, {"intensity", Dict::array()}},
                 ArtNetFrame{}},
        FrameRow{"OtherKeysAreIgnored", {{"R1", 99}, {"colour", "red"}}, ArtNetFrame{}}),
    [](const testing::TestParamInfo<FrameRow>& info) { return info.param.name; });

}  // namespace
}  // namespace klv
