/*
 * Works out what the rig's channels should show, either for a live frame or for the fixed test
 * flash. A live frame is reduced to two whitened colours and one drive level per fixture, which
 * the branch for the configured mode lays out as channel values. Both functions start from an
 * all-zero universe and write whole fixtures into it, so unused channels, and a mode without a
 * branch, stay dark.
 */
#include "artnet/ChannelMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace klv {
namespace {

struct Colour {
    double r;
    double g;
    double b;
};

// Burst pulls every colour toward a warm white.
Colour whitened(double r, double g, double b, double whitening) {
    // Each component moves the same fraction of its way to 255, 244, 226: at 0.39 a red of 100
    // becomes 160.45.
    return {r + whitening * (255 - r), g + whitening * (244 - g), b + whitening * (226 - b)};
}

// Fixture positions past the end of the universe are left out whole.
bool fitsInUniverse(std::int64_t base, std::int64_t width) { return base >= 0 && base + width - 1 <= 511; }

template <typename Channels>
void writeFixture(Channels& channels, std::int64_t base, std::initializer_list<typename Channels::value_type> values) {
    // From start channel 500 in "wash4" the bases are 499, 503, 507 and 511: the third ends at 510
    // and is written, the fourth would end at 514 and is skipped.
    if (!fitsInUniverse(base, static_cast<std::int64_t>(values.size()))) return;
    std::copy(values.begin(), values.end(), channels.begin() + base);
}

std::uint8_t roundedLevel(double value) {
    if (!std::isfinite(value)) return 0;
    // Clamped before the cast, because converting a double outside the byte's range is undefined.
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace

ChannelTargets computeTargetChannels(const ArtNetFrame& frame, const ArtNetConfig& config) {
    ChannelTargets targets{};
    // The amount itself is compared, not the level left: 1 - 0.999 comes out
    // slightly above 0.001 in binary. The master dimmer applies after this
    // test, so a dimmer of 0 still maps the colours.
    if (frame.isBlackout()) return targets;
    // Blackout and master dimmer multiply: a blackout of 0.5 at dimmer 0.85 leaves 0.425.
    const double level = std::min(1 - frame.blackout, 1.0) * config.masterDimmer;

    const std::int64_t start = config.startChannel - 1;
    const double whitening = std::min(0.78 * frame.burst, 1.0);
    const double burstLift = 0.22 * frame.burst;
    // One energy per fixture, each following different bands. Silence still leaves 0.68 to 0.72,
    // so the music modulates the light without putting it out. The caps matter even without a
    // burst: full bass and mid bring the third to 1.08.
    const std::array<double, 4> energies{
        std::min(burstLift + (0.28 * frame.bass + 0.72), 1.0),
        std::min(burstLift + (0.3 * frame.mid + 0.7), 1.0),
        std::min(burstLift + (0.14 * frame.bass + (0.24 * frame.mid + 0.7)), 1.0),
        std::min(burstLift + (0.32 * frame.high + 0.68), 1.0),
    };
    // An intensity of 0 still glows faintly; darkness comes from the blackout or the master
    // dimmer.
    const double intensity = std::max(frame.intensity, 0.08);
    const Colour colour1 = whitened(frame.r1, frame.g1, frame.b1, whitening);
    const Colour colour2 = whitened(frame.r2, frame.g2, frame.b2, whitening);

    auto colourOf = [&](int fixture) { return fixture % 2 == 0 ? colour1 : colour2; };
    auto driveOf = [&](int fixture) {
        // The cap applies before the level, so a burst can't exceed the master dimmer. With no
        // burst or bass, intensity 0.7 and level 0.85, fixture 0 gets 0.85 * 0.7 * 0.72 = 0.4284,
        // or about 109 of 255.
        return level * std::min(0.25 * frame.burst + intensity * energies[fixture], 1.0);
    };
    auto whiteOf = [&](const Colour& c) {
        // White follows the weakest component, the grey share of the colour: 200, 100, 40 without
        // a burst gives 18.
        return std::min(215 * frame.burst + 0.45 * std::min({c.r, c.g, c.b}), 255.0);
    };

    if (config.mode == "wash4") {
        for (int i = 0; i < 4; ++i) {
            const Colour c = colourOf(i);
            // The colour goes out at full strength, since the fourth channel carries the drive.
            writeFixture(targets, start + 4 * i, {c.r, c.g, c.b, driveOf(i) * 255});
        }
    } else if (config.mode == "rgbw4") {
        for (int i = 0; i < 4; ++i) {
            const Colour c = colourOf(i);
            const double drive = driveOf(i);
            // This layout has no dimmer channel, so the drive scales every component.
            writeFixture(targets, start + 4 * i, {c.r * drive, c.g * drive, c.b * drive, whiteOf(c) * drive});
        }
    } else if (config.mode == "par6") {
        for (int i = 0; i < 4; ++i) {
            const Colour c = colourOf(i);
            writeFixture(targets, start + 6 * i, {driveOf(i) * 255, c.r, c.g, c.b, whiteOf(c), 0.0});
        }
    } else if (config.mode == "single") {
        writeFixture(targets, start,
                     {0.7 * colour1.r + 0.3 * colour2.r, 0.7 * colour1.g + 0.3 * colour2.g,
                      0.7 * colour1.b + 0.3 * colour2.b, (driveOf(0) + driveOf(1)) * 0.5 * 255});
    }
    return targets;
}

DmxChannels testFlashPattern(const ArtNetConfig& config) {
    DmxChannels bytes{};
    const std::int64_t start = config.startChannel - 1;
    // The floor keeps the flash visible with the master dimmer at 0: dim is then 140.
    const double flashLevel = std::max(config.masterDimmer, 0.55);
    const std::uint8_t dim = roundedLevel(flashLevel * 255);
    auto scaled = [&](double value) { return roundedLevel(flashLevel * value); };

    if (config.mode == "wash4") {
        for (int i = 0; i < 4; ++i) {
            const std::int64_t base = start + 4 * i;
            if (i % 2 == 0) {
                writeFixture(bytes, base, {255, 240, 214, dim});
            } else {
                writeFixture(bytes, base, {56, 189, 248, dim});
            }
        }
    } else if (config.mode == "rgbw4") {
        for (int i = 0; i < 4; ++i) {
            const std::int64_t base = start + 4 * i;
            if (i % 2 == 0) {
                writeFixture(bytes, base, {scaled(255), scaled(240), scaled(214), scaled(255)});
            } else {
                writeFixture(bytes, base, {scaled(56), scaled(189), scaled(248), scaled(80)});
            }
        }
    } else if (config.mode == "par6") {
        for (int i = 0; i < 4; ++i) {
            const std::int64_t base = start + 6 * i;
            if (i % 2 == 0) {
                writeFixture(bytes, base, {dim, 255, 240, 214, 255, 0});
            } else {
                writeFixture(bytes, base, {dim, 56, 189, 248, 80, 0});
            }
        }
    } else if (config.mode == "single") {
        writeFixture(bytes, start, {200, 228, 255, dim});
    }
    return bytes;
}

}  // namespace klv
