#include "support/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace klv::test {

RawClient::RawClient(std::uint16_t port) : RawClient("127.0.0.1", port) {}

RawClient::RawClient(const std::string& ipv4, std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
}

RawClient::~RawClient() {
    if (fd >= 0) ::close(fd);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawClient::shutdownWrite() { ::shutdown(fd, SHUT_WR); }

bool RawClient::readableWithin(std::chrono::milliseconds timeout) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

std::optional<std::string> RawClient::readUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    char chunk[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readableWithin(left)) return std::nullopt;
        ssize_t length = ::recv(fd, chunk, sizeof chunk, 0);
        if (length == 0) return received;
        if (length < 0) {
            if (errno == EINTR) continue;
            return received;
        }
        received.append(chunk, static_cast<std::size_t>(length));
    }
}

std::string exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    if (!client.connected() || !client.send(request)) return {};
    client.shutdownWrite();
    return client.readUntilClosed().value_or("<timed out>");
}

bool isListening(std::uint16_t port) { return RawClient(port).connected(); }

}  // namespace klv::test
