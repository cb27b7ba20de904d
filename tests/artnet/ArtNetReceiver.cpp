/*
 * Captures UDP datagrams for the tests through one IPv4 socket. The constructor stores the
 * descriptor only after a successful bind, so an earlier failure leaves it at -1, which is what
 * bound() reports. Waiting is left to poll, and recv runs only once poll has reported the socket.
 */
#include "artnet/ArtNetReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klv::test {

ArtNetReceiver::ArtNetReceiver(const std::string& address, std::uint16_t port) {
    const int created = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created < 0) return;
    // Room for a burst of full packets while the test is busy elsewhere.
    const int bufferSize = 4 * 1024 * 1024;
    ::setsockopt(created, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(created, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(created);
        return;
    }
    // From here on the destructor closes the socket; until now each failing path had to do so
    // itself.
    fd = created;
}

bool ArtNetReceiver::join(const std::string& group) {
    ip_mreq membership{};
    ::inet_pton(AF_INET, group.c_str(), &membership.imr_multiaddr);
    // Without an interface the kernel would pick one by its routes, which need not be loopback.
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
}

ArtNetReceiver::~ArtNetReceiver() {
    if (fd >= 0) ::close(fd);
}

std::optional<std::vector<std::uint8_t>> ArtNetReceiver::receive(std::chrono::milliseconds timeout) {
    pollfd waiting{fd, POLLIN, 0};
    // poll ignores a negative descriptor, so an unbound receiver waits out the timeout and returns
    // none.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    // Roomy for a 530-byte ArtDmx packet; recv would cut a datagram off after 2048 bytes.
    std::vector<std::uint8_t> datagram(2048);
    const ssize_t received = ::recv(fd, datagram.data(), datagram.size(), 0);
    // Zero is no failure: an empty datagram comes back as an empty vector.
    if (received < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(received));
    return datagram;
}

bool ArtNetReceiver::hasPending() {
    pollfd waiting{fd, POLLIN, 0};
    // A zero timeout makes poll return at once, and the datagram stays queued for receive().
    return ::poll(&waiting, 1, 0) == 1;
}

std::vector<std::uint8_t> dmxData(const std::vector<std::uint8_t>& packet) {
    if (packet.size() < 18) return {};
    return std::vector<std::uint8_t>(packet.begin() + 18, packet.end());
}

}  // namespace klv::test
