#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>

namespace klv {

// An IPv4 UDP socket that may send to broadcast addresses. Owns its handle.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens the socket while none is open. Returns 0, or the system error
    // number when no socket could be created.
    int open();
    void close();
    bool isOpen() const { return fd >= 0; }

    // Sends one datagram; returns the byte count sent or the negated system
    // error number.
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination);

private:
    int fd = -1;
};

}  // namespace klv
