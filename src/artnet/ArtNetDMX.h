#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetFrame.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "artnet/FrameGate.h"
#include "artnet/UdpSocket.h"
#include "common/Dict.h"

namespace klv {

// The lighting sender: turns the page's frames into ArtDmx packets for the
// configured rig. All of its state lives on one serial queue (an io_context
// run by a single thread); methods ending in "Locked" run only there.
class ArtNetDMX {
public:
    static constexpr std::uint16_t udpPort = 6454;

    static double steadyClockSeconds();

    struct Options {
        ArtNetConfig config = ArtNetConfig::defaultConfig;
        // Opens no socket and sends nothing (self-test mode).
        bool dryRun = false;
        // Monotonic seconds read by the 1/30 s frame gate.
        std::function<double()> monotonicSeconds = steadyClockSeconds;
    };

    explicit ArtNetDMX(Options options);
    ~ArtNetDMX();
    ArtNetDMX(const ArtNetDMX&) = delete;
    ArtNetDMX& operator=(const ArtNetDMX&) = delete;

    // Parses the frame on the calling thread and returns at once; the queue
    // keeps it as the live frame and sends it when output is on, no test flash
    // runs and the frame gate lets it through.
    void updateFrame(const Dict& dict);

    // Shows the test pattern for 0.4 s, even with output off. Returns at once.
    void testFlash();

    // The calls below wait for the queue and must not be made from it.
    ArtNetConfig config();
    std::int64_t packetsSent();
    // True in dry run; otherwise whether a socket is open, trying to open one.
    bool isReady();
    // Applies the keys present in `dict`; switching output off sends one
    // all-zero packet. Returns the new configuration.
    ArtNetConfig updateConfig(const Dict& dict);
    Dict statusDict();
    // Ends a test flash without restoring, leaves the rig dark when output is
    // on, and closes the socket. A later frame reopens it.
    void shutdown();

private:
    template <typename Work>
    auto runOnQueue(Work work);

    ChannelTargets computeTargetChannelsLocked(const ArtNetFrame& frame) const;
    DmxChannels applySmoothingLocked(const ChannelTargets& target, bool forceZero);
    bool ensureSocketLocked();
    void sendDmxBufferLocked(std::span<const std::uint8_t> bytes);
    void sendBlackoutLocked();
    void receiveFrameLocked(const ArtNetFrame& frame);
    void startFlashLocked();
    void endFlashLocked(std::int64_t generation);

    const bool dryRun;
    const std::function<double()> monotonicSeconds;
    asio::io_context queue;
    asio::executor_work_guard<asio::io_context::executor_type> keepQueueRunning;
    asio::steady_timer flashEnd;

    UdpSocket socket;
    std::uint8_t sequence = 1;
    FrameGate gate;
    bool isFlashing = false;
    std::int64_t flashGeneration = 0;
    ArtNetConfig _config;
    std::int64_t _packetsSent = 0;
    std::string _lastError;
    ChannelSmoother smoother;
    ArtNetFrame lastLiveFrame;
    ArtDmxPacket packet{};

    // Started last and joined first: queued work uses every field above.
    std::thread worker;
};

}  // namespace klv
