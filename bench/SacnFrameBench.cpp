// The cost of one sACN frame against a bare 638-byte sendto to 127.0.0.1,
// measured in the same run. Goal: a whole frame, built and sent, costs at
// most twice the bare send.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "artnet/ArtNetDMX.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "artnet/E131Packet.h"
#include "artnet/SacnOutput.h"
#include "artnet/UdpSocket.h"

namespace {

using klv::Dict;

constexpr double maxRatio = 2.0;

// A receiver on 127.0.0.1:5568 that never reads: the kernel delivers each
// datagram and drops it once the buffer is full.
class SilentReceiver {
public:
    SilentReceiver() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = loopback();
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~SilentReceiver() {
        if (fd >= 0) ::close(fd);
    }
    static sockaddr_in loopback() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(klv::SacnOutput::udpPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int fd = -1;
};

klv::SacnConfig loopbackSacn() {
    klv::SacnConfig config;
    config.enabled = true;
    config.host = "127.0.0.1";
    return config;
}

// Art-Net's default rig, whose mapping the sACN frames share.
klv::ArtNetConfig rig() {
    klv::ArtNetConfig config;
    config.host = "127.0.0.1";
    return config;
}

const klv::E131Cid cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A typical frame from the page: both colours, levels and bands as numbers.
const Dict pageFrame{{"r1", 255}, {"g1", 96.5}, {"b1", 12},     {"r2", 20},     {"g2", 80},   {"b2", 255},
                     {"intensity", 0.8}, {"blackout", 0}, {"burst", 0.25}, {"bass", 0.6}, {"mid", 0.4}, {"high", 0.3}};

void BaselineBareSendto(benchmark::State& state) {
    SilentReceiver receiver;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in destination = SilentReceiver::loopback();
    std::array<std::uint8_t, klv::e131DataPacketSize> packet{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&destination), sizeof destination));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BaselineBareSendto)->UseRealTime();

// Parse, map, smooth, build the E1.31 packet and send it, on one thread.
void SacnFrameWithSendInline(benchmark::State& state) {
    SilentReceiver receiver;
    const klv::ArtNetConfig config = rig();
    const klv::SacnConfig sacn = loopbackSacn();
    klv::ChannelSmoother smoother;
    klv::UdpSocket socket;
    socket.open();
    const sockaddr_in destination = klv::sacnDataDestination(sacn);
    klv::E131DataPacket packet{};
    std::uint8_t sequence = 0;
    for (auto _ : state) {
        const klv::ArtNetFrame frame = klv::ArtNetFrame::fromDict(pageFrame);
        const klv::DmxChannels bytes = smoother.apply(klv::computeTargetChannels(frame, config), false, config);
        klv::encodeE131Data(packet, klv::E131Source{cid, sacn.sourceName}, 100, sequence++, 0, 1, bytes);
        benchmark::DoNotOptimize(socket.sendTo(packet, destination));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(SacnFrameWithSendInline)->UseRealTime();

// Each reading a second after the one before, so that every frame passes
// the 1/30 s gate.
class LeapingClock final : public klv::SenderClock {
public:
    double nowSeconds() override { return now += 1; }
    void startTimer(double, std::function<void()>) override {}
    void cancelTimer() override {}

private:
    double now = 1000;
};

// The real socket, which wakes the bench once the queue has sent as many
// data packets as it waits for.
class SignallingSocket final : public klv::DatagramSink {
public:
    int open() override { return socket.open(); }
    void close() override { socket.close(); }
    bool isOpen() const override { return socket.isOpen(); }
    int setMulticastTtl(int hops) override { return socket.setMulticastTtl(hops); }
    ssize_t sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& destination) override {
        const ssize_t sent = socket.sendTo(bytes, destination);
        std::lock_guard lock(mutex);
        if (sent == static_cast<ssize_t>(klv::e131DataPacketSize)) ++sends;
        if (sends >= awaited) allSent.notify_one();
        return sent;
    }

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

// The real sender with only sACN on: updateFrame parses on this thread and
// the queue maps, smooths, builds and sends, in batches as the Art-Net bench.
void AcceptedSacnFrameThroughSender(benchmark::State& state) {
    SilentReceiver receiver;
    constexpr int batch = 64;
    const auto socket = std::make_shared<SignallingSocket>();
    klv::ArtNetDMX sender(klv::ArtNetDMX::Options{.config = rig(),
                                                  .clock = std::make_shared<LeapingClock>(),
                                                  .sacnConfig = loopbackSacn(),
                                                  .sacnCid = cid,
                                                  .sacnSink = socket});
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
BENCHMARK(AcceptedSacnFrameThroughSender)->UseRealTime();

}  // namespace
