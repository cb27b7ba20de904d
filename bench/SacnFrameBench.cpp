// The cost of one sACN frame against a bare 638-byte sendto to 127.0.0.1,
// measured in the same run. Goal: a whole frame, built and sent, costs at
// most twice the bare send.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>

#include "artnet/ArtNetDMX.h"
#include "artnet/E131Packet.h"
#include "artnet/SacnOutput.h"
#include "support/FrameBench.h"

namespace {

constexpr double maxRatio = 2.0;

constexpr std::uint16_t port = klv::SacnOutput::udpPort;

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

void BaselineBareSendto(benchmark::State& state) { klv::bench::runBareSendto(state, port, klv::e131DataPacketSize); }
BENCHMARK(BaselineBareSendto)->UseRealTime();

// Parse, map, smooth, build the E1.31 packet and send it, on one thread.
void SacnFrameWithSendInline(benchmark::State& state) {
    const klv::SacnConfig sacn = loopbackSacn();
    klv::E131DataPacket packet{};
    std::uint8_t sequence = 0;
    klv::bench::runFrameInline(state, rig(), port, [&](const klv::DmxChannels& bytes) {
        klv::encodeE131Data(packet, klv::E131Source{cid, sacn.sourceName}, 100, sequence++, 0, 1, bytes);
        return std::span<const std::uint8_t>(packet);
    });
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(SacnFrameWithSendInline)->UseRealTime();

// The real sender with only sACN on, in batches as the Art-Net bench; only
// data packets are counted, not the universe's announcements.
void AcceptedSacnFrameThroughSender(benchmark::State& state) {
    const klv::bench::SilentReceiver receiver(port);
    const auto socket = std::make_shared<klv::bench::SignallingSocket>(klv::e131DataPacketSize);
    klv::ArtNetDMX sender(klv::ArtNetDMX::Options{.config = rig(),
                                                  .clock = std::make_shared<klv::bench::LeapingClock>(),
                                                  .sacnConfig = loopbackSacn(),
                                                  .sacnCid = cid,
                                                  .sacnSink = socket});
    klv::bench::runBatchesThroughSender(state, sender, *socket);
    state.counters["maxRatio"] = maxRatio;
}
BENCHMARK(AcceptedSacnFrameThroughSender)->UseRealTime();

}  // namespace
