#pragma once

#include <array>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetFrame.h"

namespace klv {

// Target value (0 to 255) of each of the 512 channels, channel 1 first.
using ChannelTargets = std::array<double, 512>;

// Maps a frame onto the rig described by `config`: four fixtures (one in
// "single") from the start channel on, laid out by the mode. Channels outside
// the rig are 0.
ChannelTargets computeTargetChannels(const ArtNetFrame& frame, const ArtNetConfig& config);

// The fixed test-flash look for the rig: warm fixtures at even positions,
// cool ones at odd positions, at no less than 55 % level.
DmxChannels testFlashPattern(const ArtNetConfig& config);

}  // namespace klv
