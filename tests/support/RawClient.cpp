/*
 * Talks to a server over real IPv4 sockets and reads its answers as raw bytes. A client connects
 * in its constructor, and a descriptor of -1 stands for a failed or reset connection. exchange
 * uses a new connection for each request: send, half-close, read until the server closes; the
 * health and remote state helpers build on it. Separate helpers compose and split HTTP text, and
 * loopbackSocket reads the kernel's view of a connection.
 */
#include "support/RawClient.h"

#include "support/HostProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace klv::test {

PortHolder::PortHolder(std::uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An earlier program's connections may still linger on the port.
    const int reuse = 1;
    // The steps stop at the first failure, so holding is true only once the socket listens.
    // Nothing accepts: a connection to the port stays in the kernel's queue.
    holding = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
              ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
}

PortHolder::~PortHolder() {
    if (fd >= 0) ::close(fd);
}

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

std::uint16_t RawClient::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part: of 10 bytes with 4 taken, the loop goes on with the last 6.
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, where SIGPIPE would end the test
        // process.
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

void RawClient::reset() {
    // Lingering for 0 seconds makes close drop unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    fd = -1;
}

// poll also reports errors and hang-ups, so true does not promise data. A negative timeout would
// wait without limit; readUntilClosed rules that out before it calls.
bool RawClient::readableWithin(std::chrono::milliseconds timeout) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

std::string RawClient::readSome(std::size_t limit, std::chrono::milliseconds timeout) {
    std::string received(limit, '\0');
    if (!readableWithin(timeout)) return {};
    ssize_t length = ::recv(fd, received.data(), limit, 0);
    received.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return received;
}

std::optional<std::string> RawClient::readUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    char chunk[65536];
    while (true) {
        // One deadline covers the whole answer: with 10 s allowed and 4 s gone, the next wait is
        // at most 6 s. Less than a millisecond left rounds down to 0 and counts as run out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readableWithin(left)) return std::nullopt;
        ssize_t length = ::recv(fd, chunk, sizeof chunk, 0);
        if (length == 0) return received;
        if (length < 0) {
            if (errno == EINTR) continue;
            // A reset ends the answer like an orderly close: the bytes that were read before it
            // are returned.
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

std::uint16_t healthyLoopbackPort(const std::vector<std::uint16_t>& ports) {
    for (std::uint16_t candidate : ports) {
        const std::string answer = exchange(candidate, "GET /__klv_health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // A server that answers but keeps the connection open does not match, because exchange
        // then returns its timeout text instead of the answer.
        if (answer.starts_with("HTTP/1.1 200 OK")) return candidate;
    }
    return 0;
}

Dict loopbackRemoteState(std::uint16_t port) {
    const std::string answer = exchange(port, "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto bodyStart = answer.find("\r\n\r\n");
    if (bodyStart == std::string::npos) return nullptr;
    return Dict::parse(answer.substr(bodyStart + 4), nullptr, false);
}

bool isListening(std::uint16_t port) { return RawClient(port).connected(); }

std::string request(std::string_view method, std::string_view target, std::uint16_t port,
                    const std::vector<std::string>& extraLines) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const std::string& line : extraLines) text += line + "\r\n";
    text += "\r\n";
    return text;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const std::string& line : headerLines) {
        // Upper and lower case must match, and the colon check keeps a mere prefix from matching:
        // for "Content-Length", character 14 has to be ':'. "Content-Length: 5" gives "5", with
        // one leading space dropped.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            return value.starts_with(' ') ? value.substr(1) : value;
        }
    }
    return {};
}

HttpResponse parseResponse(const std::string& raw) {
    HttpResponse response;
    std::size_t headEnd = raw.find("\r\n\r\n");
    // Without a blank line headEnd is npos, so the whole text counts as head and the body stays
    // empty.
    std::string head = raw.substr(0, headEnd);
    response.body = headEnd == std::string::npos ? std::string() : raw.substr(headEnd + 4);
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first) {
            response.statusLine = line;
            first = false;
        } else {
            response.headerLines.push_back(line);
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return response;
}

std::optional<TcpSocketEntry> loopbackSocket(std::uint16_t localPort, std::uint16_t remotePort) {
    // Addresses are hexadecimal in host byte order: 0100007F is 127.0.0.1.
    const auto endpoint = [](std::uint16_t port) {
        char text[16];
        std::snprintf(text, sizeof text, "0100007F:%04X", port);
        return std::string(text);
    };
    for (const TcpTableRow& row : readTcpTable("/proc/net/tcp")) {
        // Both ends of a loopback connection are in the table; the order of the two ports picks
        // the end. Port 8080 reads 1F90 there.
        if (row.local != endpoint(localPort) || row.remote != endpoint(remotePort)) continue;
        // The queues field is transmit:receive in hexadecimal, so 00000000:0000001A means 26
        // unread bytes.
        const std::string unread = row.queues.substr(row.queues.find(':') + 1);
        return TcpSocketEntry{row.state, row.inode, std::stoull(unread, nullptr, 16)};
    }
    return std::nullopt;
}

}  // namespace klv::test
