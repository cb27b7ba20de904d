#include "artnet/ArtPollPacket.h"

#include <algorithm>
#include <cstdio>

namespace klv {
namespace {

constexpr std::array<std::uint8_t, 8> artNetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};

// ArtPollReply field offsets (Art-Net 4).
constexpr std::size_t opCodeAt = 8;       // 2 bytes, low first
constexpr std::size_t ipAt = 10;          // 4 bytes
constexpr std::size_t portAt = 14;        // 2 bytes, low first
constexpr std::size_t netSwitchAt = 18;
constexpr std::size_t subSwitchAt = 19;
constexpr std::size_t shortNameAt = 26;   // 18 bytes
constexpr std::size_t longNameAt = 44;    // 64 bytes
constexpr std::size_t numPortsAt = 172;   // 2 bytes, high first
constexpr std::size_t portTypesAt = 174;  // 4 bytes
constexpr std::size_t swInAt = 186;       // 4 bytes
constexpr std::size_t swOutAt = 190;      // 4 bytes
constexpr std::size_t macAt = 201;        // 6 bytes, high first

constexpr std::uint8_t portCanOutput = 0x80;
constexpr std::uint8_t portCanInput = 0x40;

// A NUL-terminated name field as UTF-8, or nothing when it has no NUL or
// holds a control character.
std::optional<std::string> nameField(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), 0);
    if (end == field.end()) return std::nullopt;
    std::string name;
    for (auto at = field.begin(); at != end; ++at) {
        const std::uint8_t byte = *at;
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (byte < 0x80) {
            name += static_cast<char>(byte);
        } else {
            name += static_cast<char>(0xC0 | (byte >> 6));
            name += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return name;
}

}  // namespace

ArtPollPacket encodeArtPoll() {
    ArtPollPacket packet{};
    std::copy(artNetId.begin(), artNetId.end(), packet.begin());
    // OpPoll 0x2000, low byte first.
    packet[8] = 0x00;
    packet[9] = 0x20;
    // Protocol version 14, high byte first.
    packet[10] = 0x00;
    packet[11] = 0x0E;
    packet[12] = 0x00;  // Flags: no replies on change, no diagnostics, not targeted
    packet[13] = 0x00;  // DiagPriority: unused without diagnostics
    // Target port addresses, high byte first: the whole range, read only in
    // targeted mode.
    packet[14] = 0x7F;
    packet[15] = 0xFF;
    packet[16] = 0x00;
    packet[17] = 0x00;
    return packet;
}

std::optional<ArtPollReply> parseArtPollReply(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < artPollReplyMinimumSize) return std::nullopt;
    if (!std::equal(artNetId.begin(), artNetId.end(), datagram.begin())) return std::nullopt;
    if (datagram[opCodeAt] != 0x00 || datagram[opCodeAt + 1] != 0x21) return std::nullopt;
    if (datagram[portAt] != 0x36 || datagram[portAt + 1] != 0x19) return std::nullopt;
    if (datagram[numPortsAt] != 0 || datagram[numPortsAt + 1] > 4) return std::nullopt;
    std::optional<std::string> shortName = nameField(datagram.subspan(shortNameAt, 18));
    std::optional<std::string> longName = nameField(datagram.subspan(longNameAt, 64));
    if (!shortName || !longName) return std::nullopt;

    ArtPollReply reply;
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", datagram[ipAt], datagram[ipAt + 1], datagram[ipAt + 2],
                  datagram[ipAt + 3]);
    reply.ip = text;
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", datagram[macAt], datagram[macAt + 1],
                  datagram[macAt + 2], datagram[macAt + 3], datagram[macAt + 4], datagram[macAt + 5]);
    reply.mac = text;
    reply.shortName = std::move(*shortName);
    reply.longName = std::move(*longName);

    const std::int64_t netAndSub = (std::int64_t{datagram[netSwitchAt] & 0x7F} << 8) |
                                   (std::int64_t{datagram[subSwitchAt] & 0x0F} << 4);
    const std::size_t ports = datagram[numPortsAt + 1];
    const auto addPorts = [&](std::uint8_t kind, std::size_t switchesAt) {
        for (std::size_t port = 0; port < ports; ++port) {
            if ((datagram[portTypesAt + port] & kind) == 0) continue;
            const std::int64_t address = netAndSub | (datagram[switchesAt + port] & 0x0F);
            if (std::find(reply.universes.begin(), reply.universes.end(), address) == reply.universes.end()) {
                reply.universes.push_back(address);
            }
        }
    };
    addPorts(portCanOutput, swOutAt);
    addPorts(portCanInput, swInAt);
    return reply;
}

}  // namespace klv
