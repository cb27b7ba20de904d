#include "artnet/UdpSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace klv {

int UdpSocket::open() {
    const int created = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created < 0) return errno;
    // Without it every send to a broadcast address (the default host) fails.
    const int enable = 1;
    ::setsockopt(created, SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
    fd = created;
    return 0;
}

int UdpSocket::setMulticastTtl(int hops) {
    const unsigned char ttl = static_cast<unsigned char>(hops);
    return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 ? 0 : errno;
}

void UdpSocket::close() {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

ssize_t UdpSocket::sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) {
    // MSG_NOSIGNAL: a send must never raise SIGPIPE in the host.
    const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    return sent < 0 ? -errno : sent;
}

}  // namespace klv
