/*
 * Checks the two stateful steps that shape output over time: easing channels toward their targets
 * and limiting how often frames go out. Both depend on what earlier calls left behind, so rows are
 * sequences run in order on one object, and a step can be understood only together with those
 * before it. Time is passed in as a number, so nothing here waits.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "artnet/ChannelSmoother.h"
#include "artnet/FrameGate.h"

namespace klv {
namespace {

ArtNetConfig rig(std::string mode, std::int64_t startChannel) {
    ArtNetConfig config;
    config.mode = std::move(mode);
    config.startChannel = startChannel;
    return config;
}

struct SmoothingStep {
    double target;
    bool forceZero;
    // The byte sent, rounded from a fractional level that the smoother carries on to the next
    // step.
    int expected;
};

struct SmoothingRow {
    std::string name;
    std::vector<SmoothingStep> steps;
};

// Named in test listings by its row name rather than a dump of its bytes.
void PrintTo(const SmoothingRow& row, std::ostream* out) { *out << row.name; }

class ChannelSmoothing : public testing::TestWithParam<SmoothingRow> {};

// Drives DMX channel 2 (inside the default rig) through the steps.
TEST_P(ChannelSmoothing, SendsTheSeries) {
    const SmoothingRow& row = GetParam();
    const ArtNetConfig config = rig("wash4", 1);
    // One smoother serves the whole row; a new one per step would restart each from darkness.
    ChannelSmoother smoother;
    for (std::size_t step = 0; step < row.steps.size(); ++step) {
        ChannelTargets targets{};
        targets[1] = row.steps[step].target;
        const DmxChannels out = smoother.apply(targets, row.steps[step].forceZero, config);
        EXPECT_EQ(out[1], row.steps[step].expected) << "packet " << step + 1;
    }
}

// Each packet closes 36 % of the remaining gap: 91.8, then 91.8 + 0.36 x 163.2 = 150.552, sent as
// 92 and 151.
std::vector<SmoothingStep> risingToFull() {
    std::vector<SmoothingStep> steps;
    for (int expected : {92, 151, 188, 212, 228, 237, 244, 248, 250, 252, 253, 254, 254, 255, 255}) {
        steps.push_back({255, false, expected});
    }
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelSmoothing,
    testing::Values(
        // 36 % of the gap per packet; 255 is reached on the 14th.
        SmoothingRow{"ZeroToFull", risingToFull()},
        // First step lands exactly on 200; then 52 % per packet, and 1.17 is cut to 0.
        SmoothingRow{"BlackoutFrom200",
                     {{200 / 0.36, false, 200},
                      {0, true, 96},
                      {0, true, 46},
                      {0, true, 22},
                      {0, true, 11},
                      {0, true, 5},
                      {0, true, 2},
                      {0, true, 0},
                      {0, true, 0}}},
        // After a cut the next step starts from 0, not from 1.17.
        SmoothingRow{"CutRestartsFromZero",
                     {{200 / 0.36, false, 200},
                      {0, true, 96}, {0, true, 46}, {0, true, 22}, {0, true, 11}, {0, true, 5}, {0, true, 2},
                      {0, true, 0},
                      {255, false, 92}}},
        // The blackout step also applies to a rising target.
        SmoothingRow{"ForceZeroStepTowardTarget", {{100, true, 52}, {100, true, 77}}},
        SmoothingRow{"SmallValuesSurviveWithoutForceZero", {{2, false, 1}, {2, false, 1}, {2, false, 1}, {2, false, 2}}},
        SmoothingRow{"SmallValuesAreCutWithForceZero", {{2, true, 0}, {2, true, 0}}},
        SmoothingRow{"FallingWithoutBlackout", {{200 / 0.36, false, 200}, {0, false, 128}, {0, false, 82}}}),
    [](const testing::TestParamInfo<SmoothingRow>& info) { return info.param.name; });

// The calls build on each other, so their order matters. Channels 3 to 6 are in the rig in all
// four calls and reach the fourth value of the rising series, 212, at the end.
TEST(ChannelSmoothingRig, ChannelsLeavingTheRigDropToZeroAtOnce) {
    ChannelSmoother smoother;
    ChannelTargets targets{};
    targets.fill(255);
    // par6 covers 24 channels, wash4 16: channel 20 leaves the rig.
    DmxChannels out = smoother.apply(targets, false, rig("par6", 1));
    EXPECT_EQ(out[19], 92);
    EXPECT_EQ(out[24], 0) << "outside the rig even with a target";
    out = smoother.apply(targets, false, rig("wash4", 1));
    EXPECT_EQ(out[19], 0);
    EXPECT_EQ(out[15], 151);
    out = smoother.apply(targets, false, rig("par6", 1));
    EXPECT_EQ(out[19], 92) << "a channel that left the rig starts again from darkness";

    // Moving the start channel moves the rig.
    out = smoother.apply(targets, false, rig("single", 3));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 212);
    EXPECT_EQ(out[5], 212);
    EXPECT_EQ(out[6], 0);
}

// The par6 rig covers channels 480 to 503, which are indexes 479 to 502. The indexes on either
// side must stay dark.
TEST(ChannelSmoothingRig, RigAtTheEndOfTheUniverse) {
    ChannelSmoother smoother;
    ChannelTargets targets{};
    targets.fill(255);
    const DmxChannels out = smoother.apply(targets, false, rig("par6", 480));
    EXPECT_EQ(out[478], 0);
    EXPECT_EQ(out[479], 92);
    EXPECT_EQ(out[502], 92);
    EXPECT_EQ(out[503], 0);
}

TEST(ChannelSmoothingRig, ResetStartsFromDarkness) {
    ChannelSmoother smoother;
    ChannelTargets targets{};
    targets[0] = 255;
    smoother.apply(targets, false, rig("wash4", 1));
    smoother.reset();
    // 92 is the first step from zero; without the reset this second packet would be 151.
    EXPECT_EQ(smoother.apply(targets, false, rig("wash4", 1))[0], 92);
}

struct GateStep {
    double now;
    bool isBlackout;
    // Whether the gate should let this frame through.
    bool sent;
};

struct GateRow {
    std::string name;
    std::vector<GateStep> steps;
};

void PrintTo(const GateRow& row, std::ostream* out) { *out << row.name; }

class FrameGating : public testing::TestWithParam<GateRow> {};

// Times are in seconds. The gate is asked once per step, in order, because an admitted frame
// changes the answer for those that follow.
TEST_P(FrameGating, AdmitsAtMostOneFrameEachThirtiethOfASecond) {
    FrameGate gate;
    const GateRow& row = GetParam();
    for (std::size_t step = 0; step < row.steps.size(); ++step) {
        EXPECT_EQ(gate.admit(row.steps[step].now, row.steps[step].isBlackout), row.steps[step].sent)
            << "frame " << step + 1;
    }
}

// A blackout counts as new when the last admitted frame was not one. In BlackoutEndsAndStartsAgain
// the normal frame at 1000.045 is dropped, so the blackout at 1000.050 is still a repeat of the
// one at 1000.040 and must wait. A blackout sent at once also restarts the interval. The 4.01 in
// the last row keeps that frame clear of the exact boundary, 4 / 120 = 1 / 30, where
// floating-point rounding could decide either way.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameGating,
    testing::Values(
        GateRow{"FirstFrameAfterStartGoes", {{1000, false, true}}},
        // A dropped frame does not move the gate: the third frame is timed from the first.
        GateRow{"FramesTenMillisecondsApart",
                {{1000, false, true}, {1000.010, false, false}, {1000.030, false, false}, {1000.034, false, true}}},
        GateRow{"JustUnderAThirtieth", {{1000, false, true}, {1000.0333, false, false}, {1000.0334, false, true}}},
        GateRow{"FirstBlackoutFrameGoesAtOnce",
                {{1000, false, true},
                 {1000.005, true, true},
                 {1000.010, true, false},
                 {1000.030, true, false},
                 {1000.039, true, true}}},
        // Leaving a blackout waits for the interval; a new blackout goes at once again, its repeats do not.
        GateRow{"BlackoutEndsAndStartsAgain",
                {{1000, true, true},
                 {1000.010, false, false},
                 {1000.034, false, true},
                 {1000.040, true, true},
                 {1000.045, false, false},
                 {1000.050, true, false}}},
        GateRow{"SteadyHundredTwentyFramesASecond",
                {{1000, false, true},
                 {1000 + 1 / 120.0, false, false},
                 {1000 + 2 / 120.0, false, false},
                 {1000 + 3 / 120.0, false, false},
                 {1000 + 4.01 / 120.0, false, true},
                 {1000 + 5 / 120.0, false, false}}}),
    [](const testing::TestParamInfo<GateRow>& info) { return info.param.name; });

}  // namespace
}  // namespace klv
