#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace klv {

// One full universe of DMX channel values, channel 1 first.
using DmxChannels = std::array<std::uint8_t, 512>;

inline constexpr std::size_t artDmxPacketSize = 530;
using ArtDmxPacket = std::array<std::uint8_t, artDmxPacketSize>;

// Writes an ArtDmx packet carrying 512 channels: a shorter `data` leaves the
// remaining channels 0, a longer one contributes its first 512 bytes.
void encodeArtDmx(ArtDmxPacket& packet, std::uint8_t sequence, std::int64_t universe,
                  std::span<const std::uint8_t> data);

// The sequence number after `sequence`. Sequence 0 switches sequencing off at
// the receiver, so the count wraps from 255 to 1.
constexpr std::uint8_t nextArtDmxSequence(std::uint8_t sequence) {
    return sequence >= 255 ? 1 : static_cast<std::uint8_t>(sequence + 1);
}

}  // namespace klv
