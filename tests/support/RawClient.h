#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klv::test {

// A plain TCP client for wire-level tests: sends exactly the bytes given and
// reads exactly what the server sends.
class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    // A client of `ipv4`:`port` (an address of a network namespace the test made).
    RawClient(const std::string& ipv4, std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd >= 0; }
    bool send(std::string_view bytes);
    void shutdownWrite();
    // Everything the server sends until it closes; nothing when the time runs
    // out first.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether any byte arrives (or the server closes) within `timeout`.
    bool readableWithin(std::chrono::milliseconds timeout);

private:
    int fd = -1;
};

// Sends `request`, half-closes and returns the whole answer.
std::string exchange(std::uint16_t port, std::string_view request);

// Whether something accepts TCP connections on 127.0.0.1:port.
bool isListening(std::uint16_t port);

}  // namespace klv::test
