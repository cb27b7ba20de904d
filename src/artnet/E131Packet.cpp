#include "artnet/E131Packet.h"

#include <algorithm>

namespace klv {
namespace {

void putU16(std::span<std::uint8_t> packet, std::size_t offset, std::uint16_t value) {
    packet[offset] = static_cast<std::uint8_t>(value >> 8);
    packet[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void putU32(std::span<std::uint8_t> packet, std::size_t offset, std::uint32_t value) {
    putU16(packet, offset, static_cast<std::uint16_t>(value >> 16));
    putU16(packet, offset + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

// A PDU's first two bytes: the flags 0x7 and the length from `offset` to the
// end of the packet.
void putFlagsAndLength(std::span<std::uint8_t> packet, std::size_t offset) {
    putU16(packet, offset, static_cast<std::uint16_t>(0x7000 | (packet.size() - offset)));
}

// The root layer up to and including the CID (bytes 0-37).
void putRootLayer(std::span<std::uint8_t> packet, std::uint32_t vector, const E131Cid& cid) {
    putU16(packet, 0, 0x0010);  // preamble size
    putU16(packet, 2, 0x0000);  // post-amble size
    constexpr std::array<std::uint8_t, 12> acnPid{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    std::copy(acnPid.begin(), acnPid.end(), packet.begin() + 4);
    putFlagsAndLength(packet, 16);
    putU32(packet, 18, vector);
    std::copy(cid.begin(), cid.end(), packet.begin() + 22);
}

// The framing layer's start (bytes 38-107): flags and length, vector, and the
// source name padded with zeros to 64 bytes.
void putFramingStart(std::span<std::uint8_t> packet, std::uint32_t vector, std::string_view name) {
    putFlagsAndLength(packet, 38);
    putU32(packet, 40, vector);
    auto nameField = packet.subspan(44, 64);
    std::fill(nameField.begin(), nameField.end(), 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 63), nameField.begin());
}

}  // namespace

E131Cid e131CidFromUuid(std::string_view uuid) {
    E131Cid cid{};
    std::size_t digits = 0;
    for (const char character : uuid) {
        int value = -1;
        if (character >= '0' && character <= '9') value = character - '0';
        if (character >= 'a' && character <= 'f') value = character - 'a' + 10;
        if (character >= 'A' && character <= 'F') value = character - 'A' + 10;
        if (value < 0 || digits >= 2 * cid.size()) continue;
        cid[digits / 2] = static_cast<std::uint8_t>(cid[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
        ++digits;
    }
    return cid;
}

void encodeE131Data(E131DataPacket& packet, const E131Source& source, std::uint8_t priority, std::uint8_t sequence,
                    std::uint8_t options, std::uint16_t universe, std::span<const std::uint8_t> data) {
    putRootLayer(packet, 0x00000004, source.cid);  // VECTOR_ROOT_E131_DATA
    putFramingStart(packet, 0x00000002, source.name);  // VECTOR_E131_DATA_PACKET
    packet[108] = priority;
    putU16(packet, 109, 0);  // synchronisation address: none
    packet[111] = sequence;
    packet[112] = options;
    putU16(packet, 113, universe);
    putFlagsAndLength(packet, 115);
    packet[117] = 0x02;  // VECTOR_DMP_SET_PROPERTY
    packet[118] = 0xA1;  // address type and data type
    putU16(packet, 119, 0x0000);  // first property address
    putU16(packet, 121, 0x0001);  // address increment
    putU16(packet, 123, 513);     // property value count: start code and 512 slots
    packet[125] = 0x00;           // start code
    const std::size_t copied = std::min<std::size_t>(data.size(), 512);
    auto slots = packet.begin() + 126;
    std::copy_n(data.begin(), copied, slots);
    std::fill(slots + static_cast<std::ptrdiff_t>(copied), packet.end(), 0);
}

void encodeE131Discovery(E131DiscoveryPacket& packet, const E131Source& source, std::uint16_t universe) {
    putRootLayer(packet, 0x00000008, source.cid);  // VECTOR_ROOT_E131_EXTENDED
    putFramingStart(packet, 0x00000002, source.name);  // VECTOR_E131_EXTENDED_DISCOVERY
    putU32(packet, 108, 0);  // reserved
    putFlagsAndLength(packet, 112);
    putU32(packet, 114, 0x00000001);  // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
    packet[118] = 0;  // page
    packet[119] = 0;  // last page
    putU16(packet, 120, universe);
}

}  // namespace klv
