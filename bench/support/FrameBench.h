#pragma once

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetDMX.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "artnet/DatagramSink.h"
#include "artnet/SenderClock.h"
#include "artnet/UdpSocket.h"
#include "common/Dict.h"

// The shared part of the lighting frame benchmarks (Art-Net, sACN): each
// measures a whole frame, built and sent, against a bare sendto of a packet
// of the same size to 127.0.0.1.
namespace klv::bench {

// A typical frame from the page: both colours, levels and bands as numbers.
extern const Dict pageFrame;

sockaddr_in loopbackAddress(std::uint16_t port);

// A node on 127.0.0.1:`port` that never reads: the kernel delivers each
// datagram and drops it once the buffer is full, as it would for a busy node.
// Without it every send would also make the kernel answer "port unreachable".
class SilentReceiver {
public:
    explicit SilentReceiver(std::uint16_t port);
    ~SilentReceiver();
    SilentReceiver(const SilentReceiver&) = delete;
    SilentReceiver& operator=(const SilentReceiver&) = delete;

private:
    int fd = -1;
};

// The baseline: a bare sendto of `size` zero bytes to 127.0.0.1:`port`.
void runBareSendto(benchmark::State& state, std::uint16_t port, std::size_t size);

// Parse, map and smooth the page's frame, build a packet with `build` (which
// returns the packet's bytes) and send it to 127.0.0.1:`port`, on one thread.
template <typename Build>
void runFrameInline(benchmark::State& state, const ArtNetConfig& config, std::uint16_t port, Build build) {
    const SilentReceiver receiver(port);
    ChannelSmoother smoother;
    UdpSocket socket;
    socket.open();
    const sockaddr_in destination = loopbackAddress(port);
    for (auto _ : state) {
        const ArtNetFrame frame = ArtNetFrame::fromDict(pageFrame);
        const DmxChannels bytes = smoother.apply(computeTargetChannels(frame, config), false, config);
        benchmark::DoNotOptimize(socket.sendTo(build(bytes), destination));
    }
    state.SetItemsProcessed(state.iterations());
}

// Each reading a second after the one before, so that every frame passes
// the 1/30 s gate. No test flash runs here, so the timer is never started.
class LeapingClock final : public SenderClock {
public:
    double nowSeconds() override { return now += 1; }
    void startTimer(double, std::function<void()>) override {}
    void cancelTimer() override {}

private:
    double now = 1000;
};

// The real socket, which wakes the bench once the queue has sent as many
// packets of `countedSize` bytes as it waits for: the bench then waits
// without taking processor time from the queue.
class SignallingSocket final : public DatagramSink {
public:
    explicit SignallingSocket(std::size_t countedSize) : countedSize(countedSize) {}

    int open() override { return socket.open(); }
    void close() override { socket.close(); }
    bool isOpen() const override { return socket.isOpen(); }
    int setMulticastTtl(int hops) override { return socket.setMulticastTtl(hops); }
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) override;

    // False when the packets take longer than any healthy queue would.
    bool waitForSends(std::int64_t count);

private:
    const std::size_t countedSize;
    UdpSocket socket;
    std::mutex mutex;
    std::condition_variable allSent;
    std::int64_t sends = 0;
    std::int64_t awaited = 0;
};

// The real sender, whose sink is `socket`: updateFrame parses on this thread and the queue maps,
// smooths, builds and sends. Each iteration hands over a batch and waits
// until the queue has sent it, so the figure is the cost per frame at full
// load, queue hand-over included.
void runBatchesThroughSender(benchmark::State& state, ArtNetDMX& sender, SignallingSocket& socket);

}  // namespace klv::bench
