// The cost of one lighting frame against a bare 530-byte sendto to
// 127.0.0.1, measured in the same run. Goal: a whole accepted frame costs at
// most twice the bare send.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetDMX.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "artnet/DatagramSink.h"
#include "artnet/SenderClock.h"
#include "artnet/UdpSocket.h"

namespace {

using klv::ArtNetConfig;
using klv::Dict;

// The whole-frame benchmarks' goal, given to the paired main in the counter
// "maxRatio".
constexpr double maxRatio = 2.0;

// A node on 127.0.0.1:6454 that never reads: the kernel delivers each
// datagram and drops it once the buffer is full, as it would for a busy node.
// Without it every send would also make the kernel answer "port unreachable".
class SilentNode {
public:
    SilentNode() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = loopback();
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~SilentNode() {
        if (fd >= 0) ::close(fd);
    }
    static sockaddr_in loopback() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(klv::ArtNetDMX::udpPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int fd = -1;
};

ArtNetConfig loopbackRig() {
    ArtNetConfig config;
    config.enabled = true;
    config.host = "127.0.0.1";
    return config;
}

// A typical frame from the page: both colours, levels and bands as numbers.
const Dict pageFrame{{"r1", 255}, {"g1", 96.5}, {"b1", 12},     {"r2", 20},     {"g2", 80},   {"b2", 255},
                     {"intensity", 0.8}, {"blackout", 0}, {"burst", 0.25}, {"bass", 0.6}, {"mid", 0.4}, {"high", 0.3}};

void BaselineBareSendto(benchmark::State& state) {
    SilentNode node;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in destination = SilentNode::loopback();
    std::array<std::uint8_t, 530> packet{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&destination), sizeof destination));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BaselineBareSendto)->UseRealTime();

// Parse, map, smooth and build: the frame's work without the network.
void FrameParseMapSmoothBuild(benchmark::State& state) {
    const ArtNetConfig config = loopbackRig();
    klv::ChannelSmoother smoother;
    klv::ArtDmxPacket packet{};
    std::uint8_t sequence = 1;
    for (auto _ : state) {
        const klv::ArtNetFrame frame = klv::ArtNetFrame::fromDict(pageFrame);
        const klv::DmxChannels bytes = smoother.apply(klv::computeTargetChannels(frame, config), false, config);
        klv::encodeArtDmx(packet, sequence, config.universe, bytes);
        sequence = klv::nextArtDmxSequence(sequence);
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FrameParseMapSmoothBuild)->UseRealTime();

// The same on one thread, followed by the send.
void FrameWithSendInline(benchmark::State& state) {
    SilentNode node;
    const ArtNetConfig config = loopbackRig();
    klv::ChannelSmoother smoother;
    klv::UdpSocket socket;
    socket.open();
    const sockaddr_in destination = SilentNode::loopback();
    klv::ArtDmxPacket packet{};
    std::uint8_t sequence = 1;
    for (auto _ : state) {
        const klv::ArtNetFrame frame = klv::ArtNetFrame::fromDict(pageFrame);
        const klv::DmxChannels bytes = smoother.apply(klv::computeTargetChannels(frame, config), false, config);
        klv::encodeArtDmx(packet, sequence, config.universe, bytes);
        sequence = klv::nextArtDmxSequence(sequence);
        benchmark::DoNotOptimize(socket.sendTo(packet, destination));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(FrameWithSendInline)->UseRealTime();

// Each reading a second after the one before, so that every frame passes
// the 1/30 s gate. No test flash runs here, so the timer is never started.
class LeapingClock final : public klv::SenderClock {
public:
    double nowSeconds() override { return now += 1; }
    void startTimer(double, std::function<void()>) override {}
    void cancelTimer() override {}

private:
    double now = 1000;
};

// The real socket, which wakes the bench once the queue has sent as many
// packets as it waits for: the bench then waits without taking processor time
// from the queue.
class SignallingSocket final : public klv::DatagramSink {
public:
    int open() override { return socket.open(); }
    void close() override { socket.close(); }
    bool isOpen() const override { return socket.isOpen(); }
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) override {
        const ssize_t sent = socket.sendTo(bytes, destination);
        std::lock_guard lock(mutex);
        if (sent == static_cast<ssize_t>(bytes.size())) ++sends;
        if (sends >= awaited) allSent.notify_one();
        return sent;
    }

    // False when the packets take longer than any healthy queue would.
    bool waitForSends(std::int64_t count) {
        std::unique_lock lock(mutex);
        awaited = count;
        return allSent.wait_for(lock, std::chrono::seconds(10), [&] { return sends >= count; }) && sends == count;
    }

private:
    klv::UdpSocket socket;
    std::mutex mutex;
    std::condition_variable allSent;
    std::int64_t sends = 0;
    std::int64_t awaited = 0;
};

// The real sender: updateFrame parses on this thread and the queue maps,
// smooths, builds and sends. Each iteration hands over a batch and waits
// until the queue has sent it, so the figure is the cost per frame at full
// load, queue hand-over included.
void AcceptedFrameThroughSender(benchmark::State& state) {
    SilentNode node;
    constexpr int batch = 64;
    const auto socket = std::make_shared<SignallingSocket>();
    klv::ArtNetDMX sender(klv::ArtNetDMX::Options{
        .config = loopbackRig(), .sink = socket, .clock = std::make_shared<LeapingClock>()});
    std::int64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) sender.updateFrame(pageFrame);
        expected += batch;
        if (!socket->waitForSends(expected)) {
            state.SkipWithError("a frame was not sent");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(AcceptedFrameThroughSender)->UseRealTime();

}  // namespace
