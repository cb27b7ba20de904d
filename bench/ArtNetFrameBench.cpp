// The cost of one lighting frame against a bare 530-byte sendto to
// 127.0.0.1, measured in the same run. Goal: a whole accepted frame costs at
// most twice the bare send.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetDMX.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "support/FrameBench.h"

namespace {

using klv::ArtNetConfig;
using klv::bench::pageFrame;

// The whole-frame benchmarks' goal, given to the paired main in the counter
// "maxRatio".
constexpr double maxRatio = 2.0;

constexpr std::uint16_t port = klv::ArtNetDMX::udpPort;

ArtNetConfig loopbackRig() {
    ArtNetConfig config;
    config.enabled = true;
    config.host = "127.0.0.1";
    return config;
}

void BaselineBareSendto(benchmark::State& state) { klv::bench::runBareSendto(state, port, klv::artDmxPacketSize); }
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
    const ArtNetConfig config = loopbackRig();
    klv::ArtDmxPacket packet{};
    std::uint8_t sequence = 1;
    klv::bench::runFrameInline(state, config, port, [&](const klv::DmxChannels& bytes) {
        klv::encodeArtDmx(packet, sequence, config.universe, bytes);
        sequence = klv::nextArtDmxSequence(sequence);
        return std::span<const std::uint8_t>(packet);
    });
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(FrameWithSendInline)->UseRealTime();

// The real sender through its queue.
void AcceptedFrameThroughSender(benchmark::State& state) {
    const klv::bench::SilentReceiver node(port);
    const auto socket = std::make_shared<klv::bench::SignallingSocket>(klv::artDmxPacketSize);
    klv::ArtNetDMX sender(klv::ArtNetDMX::Options{
        .config = loopbackRig(), .sink = socket, .clock = std::make_shared<klv::bench::LeapingClock>()});
    klv::bench::runBatchesThroughSender(state, sender, *socket);
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(AcceptedFrameThroughSender)->UseRealTime();

}  // namespace
