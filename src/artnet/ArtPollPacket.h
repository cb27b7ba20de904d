#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace klv {

// The Art-Net 4 ArtPoll a controller broadcasts to find the nodes: no
// targeted mode, no diagnostics, no replies on change.
inline constexpr std::size_t artPollPacketSize = 18;
using ArtPollPacket = std::array<std::uint8_t, artPollPacketSize>;
ArtPollPacket encodeArtPoll();

// What one ArtPollReply says about its node.
struct ArtPollReply {
    std::string ip;         // the node's address as it reports it, dotted
    std::string shortName;  // UTF-8
    std::string longName;   // UTF-8
    // Port addresses (net << 8) | (sub << 4) | switch: the output ports in
    // port order, then the input ports that no output port already names.
    std::vector<std::int64_t> universes;
    std::string mac;  // "aa:bb:cc:dd:ee:ff"

    bool operator==(const ArtPollReply&) const = default;
};

// Art-Net 3 and 4 nodes send 239 bytes; the fields this reads end with the
// MAC address at byte 207, which older nodes already send.
inline constexpr std::size_t artPollReplyMinimumSize = 207;

// Reads an ArtPollReply, or nothing when the datagram is not a well-formed
// one: shorter than artPollReplyMinimumSize; another ID or OpCode; a UDP port
// field other than 6454; more than 4 ports; a name without its terminating
// NUL or holding a control character. Bytes after the MAC are not read. Name
// bytes above 0x7F are read as Latin-1.
std::optional<ArtPollReply> parseArtPollReply(std::span<const std::uint8_t> datagram);

}  // namespace klv
