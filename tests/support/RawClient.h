#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dict.h"

namespace klv::test {

// A plain TCP client for wire-level tests: sends exactly the bytes given and
// reads exactly what the server sends.
// A listening socket on 127.0.0.1:port, as another program holding the port
// would have; it goes with the object.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool isHolding() const { return holding; }

private:
    int fd;
    bool holding = false;
};

class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    // A client of `ipv4`:`port` (an address of a network namespace the test made).
    RawClient(const std::string& ipv4, std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd >= 0; }
    // The client's own port, which names the connection in the kernel's tables.
    std::uint16_t localPort() const;
    bool send(std::string_view bytes);
    void shutdownWrite();
    // Closes with a reset instead of an orderly end.
    void reset();
    // At most `limit` bytes, waiting up to `timeout` for the first; empty at
    // the end of the stream or when nothing came.
    std::string readSome(std::size_t limit, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything the server sends until it closes; nothing when the time runs
    // out first.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether any byte arrives (or the server closes) within `timeout`.
    bool readableWithin(std::chrono::milliseconds timeout);

private:
    int fd = -1;
};

// Sends `request`, half-closes and returns the whole answer ("<timed out>"
// when the server keeps the connection open).
std::string exchange(std::uint16_t port, std::string_view request);

// Of a host's listening `ports`, the loopback listener: the one that answers
// the health route; 0 when none does (yet).
std::uint16_t healthyLoopbackPort(const std::vector<std::uint16_t>& ports);

// The state the console page last published, as the loopback server at
// 127.0.0.1:port serves it; null when there is no JSON answer.
Dict loopbackRemoteState(std::uint16_t port);

// Whether something accepts TCP connections on 127.0.0.1:port.
bool isListening(std::uint16_t port);

// A GET or HEAD with a Host header naming the loopback and optional extra
// header lines (each without CR LF).
std::string request(std::string_view method, std::string_view target, std::uint16_t port,
                    const std::vector<std::string>& extraLines = {});

// A response split into its head lines and body.
struct HttpResponse {
    std::string statusLine;
    std::vector<std::string> headerLines;  // without the status line
    std::string body;
    std::string header(std::string_view name) const;  // value of the first line named so, or ""
};

HttpResponse parseResponse(const std::string& raw);

// One TCP socket of this network namespace as the kernel lists it.
struct TcpSocketEntry {
    std::string state;   // two hex digits: "01" established, "0A" listening
    std::string inode;   // "0" once no descriptor holds the socket, or while it waits to be accepted
    std::uint64_t unreadBytes = 0;
};

// The socket on 127.0.0.1:`localPort` connected to 127.0.0.1:`remotePort`.
std::optional<TcpSocketEntry> loopbackSocket(std::uint16_t localPort, std::uint16_t remotePort);

}  // namespace klv::test
