#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace klv {

// A component identifier: the sender's UUID, 16 bytes in network order.
using E131Cid = std::array<std::uint8_t, 16>;

// The 16 bytes of a UUID in its text form ("6fa459ea-ee8a-3ca4-894e-db77e160355e");
// digits past the 32nd, and anything but hex digits, are skipped.
E131Cid e131CidFromUuid(std::string_view uuid);

inline constexpr std::size_t e131DataPacketSize = 638;
using E131DataPacket = std::array<std::uint8_t, e131DataPacketSize>;

// A universe discovery packet listing one universe.
inline constexpr std::size_t e131DiscoveryPacketSize = 122;
using E131DiscoveryPacket = std::array<std::uint8_t, e131DiscoveryPacketSize>;

// The framing layer's options bit that tells receivers the stream ends.
inline constexpr std::uint8_t e131StreamTerminated = 0x40;

struct E131Source {
    E131Cid cid{};
    // At most 63 bytes are written: the field keeps a terminating zero.
    std::string_view name;
};

// Writes an E1.31 data packet with start code 0 and 512 slots: a shorter
// `data` leaves the remaining slots 0, a longer one contributes its first 512
// bytes.
void encodeE131Data(E131DataPacket& packet, const E131Source& source, std::uint8_t priority, std::uint8_t sequence,
                    std::uint8_t options, std::uint16_t universe, std::span<const std::uint8_t> data);

// Writes a universe discovery packet, page 0 of 0, naming `universe`.
void encodeE131Discovery(E131DiscoveryPacket& packet, const E131Source& source, std::uint16_t universe);

}  // namespace klv
