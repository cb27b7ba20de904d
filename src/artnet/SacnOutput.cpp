/*
 * Sends lighting frames as an sACN stream and announces its universe at intervals while the output
 * is enabled. Configuration changes drive the stream: applyConfig ends the old one, stores the
 * settings and announces the new one. Data and announcements share one socket, opened when the
 * first datagram needs it.
 */
#include "artnet/SacnOutput.h"

#include <arpa/inet.h>

#include <chrono>
#include <string>

#include "artnet/ArtDmxPacket.h"

namespace klv {
namespace {

constexpr std::uint16_t discoveryUniverse = 64214;

sockaddr_in sacnDestination(const std::string& host, std::uint16_t universe) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(SacnOutput::udpPort);
    if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &destination.sin_addr) != 1) {
        // The universe fills the low 16 bits of the group address: universe 300 is 0x012C and
        // gives 0xEFFF012C. A host that does not parse ends up here as well.
        destination.sin_addr.s_addr = htonl(0xEFFF0000u | universe);
    }
    return destination;
}

}  // namespace

sockaddr_in sacnDataDestination(const SacnConfig& config) {
    return sacnDestination(config.host, static_cast<std::uint16_t>(config.universe));
}

// A unicast receiver gets the announcements too: it is the one listening.
sockaddr_in sacnDiscoveryDestination(const SacnConfig& config) {
    return sacnDestination(config.host, discoveryUniverse);
}

SacnOutput::SacnOutput(asio::io_context& queue, std::shared_ptr<DatagramSink> sink, E131Cid cid)
    : sink(std::move(sink)), cid(cid), discoveryTimer(queue) {}

void SacnOutput::applyConfig(const SacnConfig& changed) {
    const bool streamMoves = _config.universe != changed.universe || _config.host != changed.host;
    const bool wasOn = _config.enabled;
    // Must come before _config is replaced, because endStream takes universe and host from it.
    // Going from universe 1 to 2, the closing packets still reach 1. A new name or priority alone
    // does not end the stream.
    if (wasOn && (!changed.enabled || streamMoves)) endStream();
    const bool ttlChanged = _config.ttl != changed.ttl;
    _config = changed;
    // A closed socket needs nothing here: ensureSocket sets the TTL when it opens one.
    if (ttlChanged && sink->isOpen()) sink->setMulticastTtl(static_cast<int>(_config.ttl));
    if (_config.enabled && (!wasOn || streamMoves)) announce();
}

void SacnOutput::sendFrame(std::span<const std::uint8_t> slots) { sendData(slots, 0); }

void SacnOutput::shutdown() {
    // Ended before the close, since a datagram sent afterwards would open the socket again.
    if (_config.enabled) endStream();
    sink->close();
}

bool SacnOutput::ensureSocket() {
    if (sink->isOpen()) return true;
    // A failed open drops this datagram, and the next one tries again.
    if (sink->open() != 0) return false;
    sink->setMulticastTtl(static_cast<int>(_config.ttl));
    return true;
}

void SacnOutput::sendDatagram(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) {
    if (ensureSocket()) sink->sendTo(bytes, destination);
}

void SacnOutput::sendData(std::span<const std::uint8_t> slots, std::uint8_t options) {
    encodeE131Data(dataPacket, E131Source{cid, _config.sourceName}, static_cast<std::uint8_t>(_config.priority),
                   sequence, options, static_cast<std::uint16_t>(_config.universe), slots);
    // Receivers take a sequence a little behind the last as out of order, so
    // every packet of the stream counts, terminated ones too; it wraps at 255.
    ++sequence;
    sendDatagram(dataPacket, sacnDataDestination(_config));
}

// Dark first: receivers ignore the slots of terminated packets, and some hold
// the last look of a source that ends.
void SacnOutput::endStream() {
    discoveryTimer.cancel();
    const DmxChannels dark{};
    sendData(dark, 0);
    // Repeated because UDP may lose a packet; each copy carries its own sequence number.
    for (int packet = 0; packet < terminationPackets; ++packet) sendData(dark, e131StreamTerminated);
}

void SacnOutput::announce() {
    encodeE131Discovery(discoveryPacket, E131Source{cid, _config.sourceName},
                        static_cast<std::uint16_t>(_config.universe));
    sendDatagram(discoveryPacket, sacnDiscoveryDestination(_config));
    // Scheduled whether or not the send worked, so a failed announcement is followed by another
    // attempt.
    scheduleDiscovery();
}

void SacnOutput::scheduleDiscovery() {
    // Setting the expiry cancels a wait still pending, so repeated announcements do not pile up
    // timers.
    discoveryTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(discoverySeconds)));
    discoveryTimer.async_wait([this](const asio::error_code& error) {
        // The enabled check covers a wait that had already expired when endStream cancelled the
        // timer: it arrives without an error.
        if (!error && _config.enabled) announce();
    });
}

}  // namespace klv
