#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klv::test {

// A UDP socket that receives what the sender puts on the wire.
class ArtNetReceiver {
public:
    // Binds `address`:`port`; bound() says whether that worked.
    explicit ArtNetReceiver(const std::string& address = "127.0.0.1", std::uint16_t port = 6454);
    ~ArtNetReceiver();
    ArtNetReceiver(const ArtNetReceiver&) = delete;
    ArtNetReceiver& operator=(const ArtNetReceiver&) = delete;

    bool bound() const { return fd >= 0; }
    // Joins the multicast `group` on the loopback device.
    bool join(const std::string& group);

    // The next datagram, or none when nothing arrives within `timeout`.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Whether a datagram is waiting right now. The sender's sends to loopback
    // complete inside sendto, so after a call that waits for its queue this
    // tells exactly whether that work sent something.
    bool hasPending();

private:
    int fd = -1;
};

// The 512 data bytes of an ArtDmx packet.
std::vector<std::uint8_t> dmxData(const std::vector<std::uint8_t>& packet);

}  // namespace klv::test
