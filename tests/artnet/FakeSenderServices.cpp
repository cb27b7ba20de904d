/*
 * Stands in for the sender's socket and clock, so that tests need neither a network nor real time.
 * Each class guards its state with one mutex, since a sender may call in on one thread while a
 * test reads on another. Sends are stored as copies and handed back as copies. The two places that
 * could block or call out, a held send and an expired timer, do so with the mutex free.
 */
#include "artnet/FakeSenderServices.h"

#include <arpa/inet.h>

#include <utility>

namespace klv::test {

int RecordingSink::open() {
    std::lock_guard lock(mutex);
    open_ = true;
    ++opens;
    return 0;
}

void RecordingSink::close() {
    std::lock_guard lock(mutex);
    open_ = false;
}

bool RecordingSink::isOpen() const {
    std::lock_guard lock(mutex);
    return open_;
}

ssize_t RecordingSink::sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) {
    std::unique_lock lock(mutex);
    sendWaiting = true;
    // The wait gives up the mutex, so releaseSends and isHoldingASend can still lock it while a
    // send is held.
    released.wait(lock, [this] { return !holding; });
    sendWaiting = false;
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &destination.sin_addr, host, sizeof host);
    recorded.push_back({{bytes.begin(), bytes.end()}, host, ntohs(destination.sin_port)});
    return static_cast<ssize_t>(bytes.size());
}

std::vector<Datagram> RecordingSink::datagrams() const {
    std::lock_guard lock(mutex);
    return recorded;
}

std::vector<std::vector<std::uint8_t>> RecordingSink::dmxData() const {
    std::vector<std::vector<std::uint8_t>> data;
    for (const Datagram& datagram : datagrams()) {
        // The slots follow an 18-byte Art-Net header: a 530-byte datagram gives 512 values, and
        // one under 18 bytes gives an empty entry.
        data.emplace_back(datagram.bytes.size() < 18 ? datagram.bytes.end() : datagram.bytes.begin() + 18,
                          datagram.bytes.end());
    }
    return data;
}

int RecordingSink::setMulticastTtl(int hops) {
    std::lock_guard lock(mutex);
    ttl = hops;
    return 0;
}

int RecordingSink::multicastTtl() const {
    std::lock_guard lock(mutex);
    return ttl;
}

int RecordingSink::openCount() const {
    std::lock_guard lock(mutex);
    return opens;
}

void RecordingSink::holdSends() {
    std::lock_guard lock(mutex);
    holding = true;
}

void RecordingSink::releaseSends() {
    {
        std::lock_guard lock(mutex);
        holding = false;
    }
    released.notify_all();
}

bool RecordingSink::isHoldingASend() const {
    std::lock_guard lock(mutex);
    return sendWaiting;
}

double ManualClock::nowSeconds() {
    std::lock_guard lock(mutex);
    return now;
}

void ManualClock::startTimer(double seconds, std::function<void()> expired) {
    std::lock_guard lock(mutex);
    deadline = now + seconds;
    pending = std::move(expired);
    ++starts;
}

void ManualClock::cancelTimer() {
    std::lock_guard lock(mutex);
    pending = nullptr;
}

void ManualClock::advance(double seconds) {
    std::function<void()> due;
    {
        std::lock_guard lock(mutex);
        now += seconds;
        // The callback is taken out before it runs, unlocked, so it may start the timer again;
        // that new timer waits for a later advance.
        if (pending && now >= deadline) due = std::exchange(pending, nullptr);
    }
    if (due) due();
}

int ManualClock::timerStarts() const {
    std::lock_guard lock(mutex);
    return starts;
}

bool ManualClock::timerPending() const {
    std::lock_guard lock(mutex);
    return static_cast<bool>(pending);
}

}  // namespace klv::test
