#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <span>

#include "artnet/DatagramSink.h"
#include "artnet/E131Packet.h"
#include "artnet/SacnConfig.h"

namespace klv {

// The sACN side of the lighting sender: puts the channels the sender has
// computed into E1.31 data packets for the configured universe, announces the
// universe while output is on and ends the stream when it goes off. Lives on
// the sender's queue: every method runs there.
class SacnOutput {
public:
    static constexpr std::uint16_t udpPort = 5568;
    static constexpr double discoverySeconds = 10;
    // Receivers count a stream as ended after three terminated packets.
    static constexpr int terminationPackets = 3;

    // Starts off: applyConfig switches it on.
    SacnOutput(asio::io_context& queue, std::shared_ptr<DatagramSink> sink, E131Cid cid);

    bool enabled() const { return _config.enabled; }

    // Takes the new configuration. Switching output on announces the universe
    // at once; switching it off, or moving to another universe or receiver,
    // ends the old stream dark. Call with output on only outside dry run.
    void applyConfig(const SacnConfig& changed);
    // Sends one frame of 512 slots. A failed send is dropped: the next frame
    // follows within 1/30 s, and a socket that could not open is tried again.
    void sendFrame(std::span<const std::uint8_t> slots);
    // Ends the stream dark and closes the socket; a later frame reopens it.
    void shutdown();

private:
    bool ensureSocket();
    void sendDatagram(std::span<const std::uint8_t> bytes, const sockaddr_in& destination);
    void sendData(std::span<const std::uint8_t> slots, std::uint8_t options);
    void endStream();
    void announce();
    void scheduleDiscovery();

    const std::shared_ptr<DatagramSink> sink;
    const E131Cid cid;
    SacnConfig _config = SacnConfig::defaultConfig;
    std::uint8_t sequence = 0;
    E131DataPacket dataPacket{};
    E131DiscoveryPacket discoveryPacket{};
    asio::steady_timer discoveryTimer;
};

// The universe's multicast group 239.255.{hi}.{lo}, or the unicast `host`.
sockaddr_in sacnDataDestination(const SacnConfig& config);
// Universe discovery's group 239.255.250.214, or the unicast `host`.
sockaddr_in sacnDiscoveryDestination(const SacnConfig& config);

}  // namespace klv
