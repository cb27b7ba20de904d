/*
 * Checks how colours, levels and bursts are laid out on the 512 DMX channels for each rig mode.
 * Two parameterized tests share the same scheme: a row names a configuration and lists the
 * channels that should be lit, and the test walks the whole universe, treating unlisted channels
 * as zero. The first covers the fractional targets computed from a frame, the second the finished
 * bytes of the test flash. Neither needs a socket or a clock, as both functions under test are
 * called directly with their inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "artnet/ChannelMapping.h"

namespace klv {
namespace {

ArtNetConfig rig(std::string mode, std::int64_t startChannel, double masterDimmer) {
    ArtNetConfig config;
    config.mode = std::move(mode);
    // Counted from 1 as DMX does: start channel 100 puts the first fixture's first value at index
    // 99 of the array.
    config.startChannel = startChannel;
    config.masterDimmer = masterDimmer;
    return config;
}

// Pure red and pure blue at full intensity with every band at one half.
const ArtNetFrame redAndBlue{.r1 = 255, .r2 = 0, .b2 = 255, .intensity = 1, .bass = 0.5, .mid = 0.5, .high = 0.5};
// A full burst pulls each colour 78 % of the way to the warm white 255, 244, 226. Red 255, 0, 0
// becomes 255, 190.32, 176.28, and the blue channel of pure blue becomes 0.22 x 255 + 0.78 x 226 =
// 232.38. At half burst the pull is 39 %, which gives 95.16 and 88.14 for red.
const ArtNetFrame redAndBlueBurst{
    .r1 = 255, .r2 = 0, .b2 = 255, .intensity = 1, .burst = 1, .bass = 0.5, .mid = 0.5, .high = 0.5};
// The two colours have different smallest components, 50 and 10, so their white channels can be
// told apart: 0.45 x 50 = 22.5 and 0.45 x 10 = 4.5. The bands stay at zero, which leaves the
// fixtures at their base energies.
const ArtNetFrame warmAndDark{.r1 = 200, .g1 = 100, .b1 = 50, .r2 = 10, .g2 = 20, .b2 = 30, .intensity = 1};

// Expected values by 1-based DMX channel; every channel not listed is 0.
using Channels = std::map<int, double>;

struct MappingRow {
    std::string name;
    ArtNetConfig config;
    ArtNetFrame frame;
    // Holds only the channels that should be lit; an empty map means a dark universe.
    Channels expected;
};

// Named in test listings by its row name rather than a dump of its bytes.
void PrintTo(const MappingRow& row, std::ostream* out) { *out << row.name; }

class ChannelMapping : public testing::TestWithParam<MappingRow> {};

// Goes through the whole universe rather than just the listed channels, so a value written into a
// gap between fixtures or past the end of the rig fails too. The sixth channel of a par6 fixture,
// 485 for a rig starting at 480, is such a gap.
TEST_P(ChannelMapping, GivesEveryChannelItsTarget) {
    const MappingRow& row = GetParam();
    const ChannelTargets targets = computeTargetChannels(row.frame, row.config);
    for (int channel = 1; channel <= 512; ++channel) {
        auto listed = row.expected.find(channel);
        const double expected = listed == row.expected.end() ? 0.0 : listed->second;
        // The map counts from 1 and the array from 0. Targets are still fractional here, so they
        // are compared within a tiny tolerance instead of as rounded bytes.
        EXPECT_NEAR(targets[channel - 1], expected, 1e-9) << "channel " << channel;
    }
}

// In wash4 a dimmer is 255 x master x intensity x energy x (1 - blackout), limited to 255. The
// base energies of the four fixtures are 0.72, 0.70, 0.70 and 0.68, and the bands add to them:
// with bands at one half the first rises to 0.86, hence 219.3. Intensity counts as at least 0.08.
// Colour channels ignore master and blackout until blackout reaches 0.999, where everything goes
// dark. In rgbw4 a burst also adds to white: 0.45 x 88.14 + 0.5 x 215 = 147.163 at half burst,
// while a full burst would pass 255 and is capped.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelMapping,
    testing::Values(
        // 0.85 x 0.504 x 255 and the energies of the other positions.
        MappingRow{"DefaultFrameOnDefaultRig", ArtNetConfig{}, ArtNetFrame{},
                   {{4, 109.242}, {8, 106.2075}, {12, 106.2075}, {16, 103.173}}},
        MappingRow{"Wash4RedAndBlue", rig("wash4", 1, 1), redAndBlue,
                   {{1, 255}, {4, 219.3},
                    {7, 255}, {8, 216.75},
                    {9, 255}, {12, 226.95},
                    {15, 255}, {16, 214.2}}},
        MappingRow{"Wash4RedAndBlueWithBurst", rig("wash4", 1, 1), redAndBlueBurst,
                   {{1, 255}, {2, 190.32}, {3, 176.28}, {4, 255},
                    {5, 198.9}, {6, 190.32}, {7, 232.38}, {8, 255},
                    {9, 255}, {10, 190.32}, {11, 176.28}, {12, 255},
                    {13, 198.9}, {14, 190.32}, {15, 232.38}, {16, 255}}},
        MappingRow{"Wash4HalfBlackoutHalvesOnlyTheDimmers", rig("wash4", 1, 1),
                   ArtNetFrame{.r1 = 255, .r2 = 0, .b2 = 255, .intensity = 1, .blackout = 0.5, .bass = 0.5,
                               .mid = 0.5, .high = 0.5},
                   {{1, 255}, {4, 109.65},
                    {7, 255}, {8, 108.375},
                    {9, 255}, {12, 113.475},
                    {15, 255}, {16, 107.1}}},
        MappingRow{"Wash4IntensityZeroKeepsTheFloor", rig("wash4", 1, 1), ArtNetFrame{.intensity = 0},
                   {{4, 0.08 * 0.72 * 255}, {8, 0.08 * 0.7 * 255}, {12, 0.08 * 0.7 * 255}, {16, 0.08 * 0.68 * 255}}},
        MappingRow{"Wash4MasterZeroStillCarriesColour", rig("wash4", 1, 0), ArtNetFrame{.r1 = 40},
                   {{1, 40}, {9, 40}}},
        MappingRow{"Wash4FromChannel100", rig("wash4", 100, 1), ArtNetFrame{.r1 = 40, .intensity = 1},
                   {{100, 40}, {103, 183.6}, {107, 178.5}, {108, 40}, {111, 178.5}, {115, 173.4}}},
        MappingRow{"Rgbw4DriveScalesAllFour", rig("rgbw4", 1, 0.85), ArtNetFrame{.r1 = 200, .g1 = 100, .b1 = 50},
                   // Drives 0.85 x 0.504 and 0.85 x 0.49; white 0.45 x 50 = 22.5. Colour 2 is black.
                   {{1, 85.68}, {2, 42.84}, {3, 21.42}, {4, 9.639},
                    {9, 83.3}, {10, 41.65}, {11, 20.825}, {12, 9.37125}}},
        MappingRow{"Rgbw4HalfBurst", rig("rgbw4", 1, 1),
                   ArtNetFrame{.r1 = 255, .r2 = 0, .b2 = 255, .intensity = 1, .burst = 0.5, .bass = 0.5,
                               .mid = 0.5, .high = 0.5},
                   {{1, 255}, {2, 95.16}, {3, 88.14}, {4, 147.163},
                    {5, 99.45}, {6, 95.16}, {7, 243.69}, {8, 150.322},
                    {9, 255}, {10, 95.16}, {11, 88.14}, {12, 147.163},
                    {13, 99.45}, {14, 95.16}, {15, 243.69}, {16, 150.322}}},
        MappingRow{"Rgbw4FullBurstWhiteIsCapped", rig("rgbw4", 1, 1), redAndBlueBurst,
                   {{1, 255}, {2, 190.32}, {3, 176.28}, {4, 255},
                    {5, 198.9}, {6, 190.32}, {7, 232.38}, {8, 255},
                    {9, 255}, {10, 190.32}, {11, 176.28}, {12, 255},
                    {13, 198.9}, {14, 190.32}, {15, 232.38}, {16, 255}}},
        // The last fixture ends on channel 503, inside the universe.
        MappingRow{"Par6AtChannel480", rig("par6", 480, 0.85), warmAndDark,
                   {{480, 156.06}, {481, 200}, {482, 100}, {483, 50}, {484, 22.5},
                    {486, 151.725}, {487, 10}, {488, 20}, {489, 30}, {490, 4.5},
                    {492, 151.725}, {493, 200}, {494, 100}, {495, 50}, {496, 22.5},
                    {498, 147.39}, {499, 10}, {500, 20}, {501, 30}, {502, 4.5}}},
        MappingRow{"SingleMixesSeventyThirty", rig("single", 1, 1), redAndBlue,
                   {{1, 178.5}, {3, 76.5}, {4, 218.025}}},
        MappingRow{"SingleAtChannel480", rig("single", 480, 1), redAndBlue,
                   {{480, 178.5}, {482, 76.5}, {483, 218.025}}},
        MappingRow{"UnknownModeIsDark", rig("strobe", 1, 1), redAndBlue, {}},
        MappingRow{"BlackoutOneIsDarkWash4", rig("wash4", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 1}, {}},
        MappingRow{"BlackoutPoint999IsDarkWash4", rig("wash4", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 0.999},
                   {}},
        MappingRow{"BlackoutPoint999IsDarkPar6", rig("par6", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 0.999}, {}},
        MappingRow{"BlackoutPoint999IsDarkRgbw4", rig("rgbw4", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 0.999},
                   {}},
        MappingRow{"BlackoutPoint999IsDarkSingle", rig("single", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 0.999},
                   {}},
        MappingRow{"BlackoutPoint998StillMaps", rig("wash4", 1, 1), ArtNetFrame{.r1 = 255, .blackout = 0.998},
                   {{1, 255}, {4, (1 - 0.998) * 0.504 * 255},
                    {8, (1 - 0.998) * 0.49 * 255},
                    {9, 255}, {12, (1 - 0.998) * 0.49 * 255},
                    {16, (1 - 0.998) * 0.476 * 255}}}),
    [](const testing::TestParamInfo<MappingRow>& info) { return info.param.name; });

struct FlashRow {
    std::string name;
    ArtNetConfig config;
    // Whole byte values, although the map type they share with the other table stores doubles.
    Channels expected;
};

// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of the row type.
void PrintTo(const FlashRow& row, std::ostream* out) { *out << row.name; }

class TestFlashPattern : public testing::TestWithParam<FlashRow> {};

// The flash depends on the configuration alone, with no frame involved. Unlisted channels must be
// zero here as well.
TEST_P(TestFlashPattern, WritesWarmAndCoolFixtures) {
    const FlashRow& row = GetParam();
    const DmxChannels bytes = testFlashPattern(row.config);
    for (int channel = 1; channel <= 512; ++channel) {
        auto listed = row.expected.find(channel);
        // The cast loses nothing, since the rows list whole numbers. The comparison is exact
        // because the pattern is already rounded to bytes.
        const int expected = listed == row.expected.end() ? 0 : static_cast<int>(listed->second);
        EXPECT_EQ(bytes[channel - 1], expected) << "channel " << channel;
    }
}

// Fixtures alternate between warm 255, 240, 214 and cool 56, 189, 248. In wash4 and par6 the
// colours stay at full value and only the dimmer follows the flash level; rgbw4 has no dimmer, so
// the level scales its colours: 214 x 0.85 = 181.9 gives 182. Cool white starts from 80, which
// gives 68 at level 0.85 and 44 at 0.55. The single fixture has a colour of its own, 200, 228,
// 255.
INSTANTIATE_TEST_SUITE_P(
    Rows, TestFlashPattern,
    testing::Values(
        // Flash level 0.85: dim is 217.
        FlashRow{"Wash4Master085", rig("wash4", 1, 0.85),
                 {{1, 255}, {2, 240}, {3, 214}, {4, 217},
                  {5, 56}, {6, 189}, {7, 248}, {8, 217},
                  {9, 255}, {10, 240}, {11, 214}, {12, 217},
                  {13, 56}, {14, 189}, {15, 248}, {16, 217}}},
        FlashRow{"Rgbw4Master085", rig("rgbw4", 1, 0.85),
                 {{1, 217}, {2, 204}, {3, 182}, {4, 217},
                  {5, 48}, {6, 161}, {7, 211}, {8, 68},
                  {9, 217}, {10, 204}, {11, 182}, {12, 217},
                  {13, 48}, {14, 161}, {15, 211}, {16, 68}}},
        // The flash never drops below 0.55: dim is 140.
        FlashRow{"Wash4Master03", rig("wash4", 1, 0.3),
                 {{1, 255}, {2, 240}, {3, 214}, {4, 140},
                  {5, 56}, {6, 189}, {7, 248}, {8, 140},
                  {9, 255}, {10, 240}, {11, 214}, {12, 140},
                  {13, 56}, {14, 189}, {15, 248}, {16, 140}}},
        FlashRow{"Rgbw4Master03", rig("rgbw4", 1, 0.3),
                 {{1, 140}, {2, 132}, {3, 118}, {4, 140},
                  {5, 31}, {6, 104}, {7, 136}, {8, 44},
                  {9, 140}, {10, 132}, {11, 118}, {12, 140},
                  {13, 31}, {14, 104}, {15, 136}, {16, 44}}},
        FlashRow{"Par6AtChannel480", rig("par6", 480, 1),
                 {{480, 255}, {481, 255}, {482, 240}, {483, 214}, {484, 255},
                  {486, 255}, {487, 56}, {488, 189}, {489, 248}, {490, 80},
                  {492, 255}, {493, 255}, {494, 240}, {495, 214}, {496, 255},
                  {498, 255}, {499, 56}, {500, 189}, {501, 248}, {502, 80}}},
        FlashRow{"SingleFromChannel10", rig("single", 10, 0.85), {{10, 200}, {11, 228}, {12, 255}, {13, 217}}},
        FlashRow{"UnknownModeIsDark", rig("strobe", 1, 0.85), {}}),
    [](const testing::TestParamInfo<FlashRow>& info) { return info.param.name; });

}  // namespace
}  // namespace klv
