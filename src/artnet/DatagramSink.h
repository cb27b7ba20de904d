#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>

namespace klv {

// Where the lighting sender's datagrams go. The product sends through a UDP
// socket; tests record what would have been sent.
class DatagramSink {
public:
    virtual ~DatagramSink() = default;

    // Opens the endpoint while none is open. Returns 0, or the system error
    // number when it could not be opened.
    virtual int open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // How many routers a multicast datagram may cross. Returns 0 or the
    // system error number; a sink that never sends to a group keeps this.
    virtual int setMulticastTtl(int hops) {
        static_cast<void>(hops);
        return 0;
    }

    // Sends one datagram; returns the byte count sent or the negated system
    // error number.
    virtual ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) = 0;
};

}  // namespace klv
