#pragma once

#include <array>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetConfig.h"
#include "artnet/ChannelMapping.h"

namespace klv {

// Eases the sent channel values toward their targets, one step per packet,
// so that looks fade rather than jump.
class ChannelSmoother {
public:
    // Moves each rig channel 36 % of the way to its target (52 % with
    // `forceZero`, where values under 1.5 are cut to 0) and returns the bytes
    // to send. Channels outside the rig drop to 0 at once.
    DmxChannels apply(const ChannelTargets& target, bool forceZero, const ArtNetConfig& config);

    // Forgets the smoothed state: the next step starts from darkness.
    void reset() { smoothedChannels.fill(0); }

private:
    std::array<double, 512> smoothedChannels{};
};

}  // namespace klv
