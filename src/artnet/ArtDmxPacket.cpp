#include "artnet/ArtDmxPacket.h"

#include <algorithm>

namespace klv {

void encodeArtDmx(ArtDmxPacket& packet, std::uint8_t sequence, std::int64_t universe,
                  std::span<const std::uint8_t> data) {
    constexpr std::array<std::uint8_t, 8> id{'A', 'r', 't', '-', 'N', 'e', 't', 0};
    std::copy(id.begin(), id.end(), packet.begin());
    // OpDmx 0x5000, low byte first.
    packet[8] = 0x00;
    packet[9] = 0x50;
    // Protocol version 14, high byte first.
    packet[10] = 0x00;
    packet[11] = 0x0E;
    packet[12] = sequence;
    packet[13] = 0;  // physical input port
    packet[14] = static_cast<std::uint8_t>(universe & 0xFF);         // SubUni
    packet[15] = static_cast<std::uint8_t>((universe >> 8) & 0x7F);  // Net
    // Data length 512, high byte first.
    packet[16] = 0x02;
    packet[17] = 0x00;
    const std::size_t copied = std::min<std::size_t>(data.size(), 512);
    auto dataStart = packet.begin() + 18;
    std::copy_n(data.begin(), copied, dataStart);
    std::fill(dataStart + static_cast<std::ptrdiff_t>(copied), packet.end(), 0);
}

}  // namespace klv
