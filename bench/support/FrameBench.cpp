/*
 * Holds the frame, loopback address and silent receiver that the lighting benchmarks share, and
 * two of their timed loops. One loop times bare sends; the other hands frames to the sender and
 * blocks until SignallingSocket has counted their packets. That count is guarded by a mutex and
 * runs on over the socket's life, so a wait names a total, not a batch.
 */
#include "support/FrameBench.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace klv::bench {

const Dict pageFrame{{"r1", 255}, {"g1", 96.5}, {"b1", 12},     {"r2", 20},     {"g2", 80},   {"b2", 255},
                     {"intensity", 0.8}, {"blackout", 0}, {"burst", 0.25}, {"bass", 0.6}, {"mid", 0.4}, {"high", 0.3}};

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SilentReceiver::SilentReceiver(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        // Marks that nothing is held, so the destructor does not close the descriptor a second
        // time.
        fd = -1;
    }
}

SilentReceiver::~SilentReceiver() {
    if (fd >= 0) ::close(fd);
}

void runBareSendto(benchmark::State& state, std::uint16_t port, std::size_t size) {
    const SilentReceiver receiver(port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in destination = loopbackAddress(port);
    const std::vector<std::uint8_t> packet(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&destination), sizeof destination));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

ssize_t SignallingSocket::sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) {
    const ssize_t sent = socket.sendTo(bytes, destination);
    std::lock_guard lock(mutex);
    // A failed send or a packet of another size is not counted.
    if (sent == static_cast<ssize_t>(countedSize)) ++sends;
    if (sends >= awaited) allSent.notify_one();
    return sent;
}

bool SignallingSocket::waitForSends(std::int64_t count) {
    std::unique_lock lock(mutex);
    awaited = count;
    // The predicate is tested before sleeping, so sends finished earlier are not missed. One
    // packet too many also gives false.
    return allSent.wait_for(lock, std::chrono::seconds(10), [&] { return sends >= count; }) && sends == count;
}

void runBatchesThroughSender(benchmark::State& state, ArtNetDMX& sender, SignallingSocket& socket) {
    constexpr int batch = 64;
    std::int64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) sender.updateFrame(pageFrame);
        // The total grows with the socket's count: the third batch waits for 192.
        expected += batch;
        if (!socket.waitForSends(expected)) {
            state.SkipWithError("a frame was not sent");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

}  // namespace klv::bench
