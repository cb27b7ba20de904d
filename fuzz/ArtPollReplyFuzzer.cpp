// libFuzzer target: one datagram as it reaches node discovery on port 6454,
// through the ArtPollReply parser and into the bridge's reply. Each input is
// the datagram's bytes.
#include <algorithm>
#include <cstdint>
#include <set>

#include "FuzzSupport.h"
#include "artnet/ArtNetDiscovery.h"
#include "artnet/ArtPollPacket.h"

using klv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<klv::ArtPollReply> reply = klv::parseArtPollReply(std::span(data, size));
    if (!reply) return 0;
    check(size >= klv::artPollReplyMinimumSize);
    check(std::equal(data, data + 10, "Art-Net\0\0\x21"));
    // At most four ports, each giving an output and an input address, once.
    check(reply->universes.size() <= 8);
    check(std::set(reply->universes.begin(), reply->universes.end()).size() == reply->universes.size());
    for (std::int64_t universe : reply->universes) check(universe >= 0 && universe <= 0x7FFF);
    check(reply->shortName.size() <= 2 * 17 && reply->longName.size() <= 2 * 63);
    check(reply->mac.size() == 17 && reply->ip.size() >= 7 && reply->ip.size() <= 15);
    // The reply the page gets is valid JSON text: the names are UTF-8.
    const klv::Dict answer = klv::ArtNetDiscovery::replyDict({.nodes = {*reply}, .error = ""});
    check(klv::Dict::parse(answer.dump()) == answer);
    return 0;
}
