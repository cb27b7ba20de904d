#pragma once

#include "artnet/DatagramSink.h"

namespace klv {

// An IPv4 UDP socket that may send to broadcast addresses and multicast groups. Owns its handle.
class UdpSocket final : public DatagramSink {
public:
    UdpSocket() = default;
    ~UdpSocket() override { close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int open() override;
    void close() override;
    bool isOpen() const override { return fd >= 0; }
    int setMulticastTtl(int hops) override;
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) override;

private:
    int fd = -1;
};

}  // namespace klv
