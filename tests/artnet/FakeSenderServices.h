#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "artnet/DatagramSink.h"
#include "artnet/SenderClock.h"

namespace klv::test {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string host;
    std::uint16_t port = 0;
};

// Keeps every datagram the sender hands over instead of sending it.
class RecordingSink final : public DatagramSink {
public:
    int open() override;
    void close() override;
    bool isOpen() const override;
    int setMulticastTtl(int hops) override;
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) override;

    std::vector<Datagram> datagrams() const;
    // The 512 data bytes of each datagram, oldest first.
    std::vector<std::vector<std::uint8_t>> dmxData() const;
    int openCount() const;
    // The hop limit last set; 0 while none was.
    int multicastTtl() const;

    // While held, a send waits inside sendTo, and with it the sender's queue.
    void holdSends();
    void releaseSends();
    bool isHoldingASend() const;

private:
    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<Datagram> recorded;
    bool open_ = false;
    int opens = 0;
    int ttl = 0;
    bool holding = false;
    bool sendWaiting = false;
};

// Time that moves only when the test says so, and a timer that fires when it
// has moved far enough.
class ManualClock final : public SenderClock {
public:
    double nowSeconds() override;
    void startTimer(double seconds, std::function<void()> expired) override;
    void cancelTimer() override;

    // Moves time on and fires the timer, on this thread, once it is due.
    void advance(double seconds);
    // How often the timer has been started.
    int timerStarts() const;
    bool timerPending() const;

private:
    mutable std::mutex mutex;
    double now = 1000;
    double deadline = 0;
    std::function<void()> pending;
    int starts = 0;
};

}  // namespace klv::test
