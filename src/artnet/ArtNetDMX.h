#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetFrame.h"
#include "artnet/ChannelMapping.h"
#include "artnet/ChannelSmoother.h"
#include "artnet/DatagramSink.h"
#include "artnet/FrameGate.h"
#include "artnet/SacnConfig.h"
#include "artnet/SacnOutput.h"
#include "artnet/SenderClock.h"
#include "artnet/UdpSocket.h"
#include "common/Dict.h"

namespace klv {

// The lighting sender: turns the page's frames into ArtDmx packets, E1.31
// (sACN) packets or both for the configured rig, and owns the live lighting
// configuration. Each frame is mapped, smoothed and gated once, and the
// channels that come out go to every output that is on. Its working state
// lives on one serial queue (an io_context run by a single thread); methods
// ending in "Locked" run only there. What other threads read (configuration,
// counters, socket state, last error) is a snapshot the queue publishes after
// each change, so reading never waits for the queue.
class ArtNetDMX {
public:
    static constexpr std::uint16_t udpPort = 6454;

    struct Options {
        ArtNetConfig config = ArtNetConfig::defaultConfig;
        // Opens nothing and sends nothing (self-test mode).
        bool dryRun = false;
        // Where the packets go.
        std::shared_ptr<DatagramSink> sink = std::make_shared<UdpSocket>();
        // Times frames for the 1/30 s gate and ends the 0.4 s test flash.
        // When absent: the steady clock, with a timer on the sender's queue.
        std::shared_ptr<SenderClock> clock = nullptr;
        SacnConfig sacnConfig = SacnConfig::defaultConfig;
        // The host's component identifier in every sACN packet.
        E131Cid sacnCid{};
        // Where the sACN packets go: a socket of its own, for its multicast
        // hop limit.
        std::shared_ptr<DatagramSink> sacnSink = std::make_shared<UdpSocket>();
    };

    explicit ArtNetDMX(Options options);
    ~ArtNetDMX();
    ArtNetDMX(const ArtNetDMX&) = delete;
    ArtNetDMX& operator=(const ArtNetDMX&) = delete;

    // Parses and times the frame on the calling thread and returns at once;
    // the queue keeps it as the live frame and sends it when output is on, no
    // test flash runs and the frame gate lets it through.
    void updateFrame(const Dict& dict);

    // Shows the test pattern for 0.4 s, even with output off. Returns at once.
    void testFlash();

    // These return at once, from any thread: they read the published snapshot.
    ArtNetConfig config() const;
    SacnConfig sacnConfig() const;
    std::int64_t packetsSent() const;
    // The configuration with the counters and the socket's state. The same
    // object until the next change, so a reader can tell a change by pointer.
    std::shared_ptr<const Dict> status() const;
    Dict statusDict() const;

    // True in dry run, otherwise whether a socket is open. When none is, it
    // asks the queue to open one and answers false: a later call sees the
    // outcome, and "lastError" in the status tells why it failed.
    bool isReady();

    // Applies the keys present in `dict` and returns the new configuration,
    // which config() and statusDict() show from then on. Returns at once; the
    // queue applies it in call order, and switching output off sends one
    // all-zero packet there.
    ArtNetConfig updateConfig(const Dict& dict);
    // The same for the sACN output; switching it off, or to another universe
    // or receiver, ends the stream dark.
    SacnConfig updateSacnConfig(const Dict& dict);

    // Ends a test flash without restoring, leaves the rig dark when output is
    // on (Art-Net first, then sACN ends its stream), and closes the sockets; a later frame reopens it. The one call that
    // waits for the queue: the application ends right after, and the rig must
    // be dark before it does. Not to be called from the queue.
    void shutdown();

private:
    struct Snapshot {
        ArtNetConfig config;
        SacnConfig sacnConfig;
        std::int64_t packetsSent = 0;
        bool socketOpen = false;
        std::string lastError;
        // Counts the changes, so that readers rebuild the status only after
        // one; publishing what is already there is none.
        std::uint64_t version = 0;
    };
    // The status as status() answers it, built by the first reader after a
    // change: the page asks for the status far more often than it changes,
    // and the queue sends far more packets than the page asks.
    struct StatusCache {
        std::optional<std::uint64_t> version;
        std::shared_ptr<const Dict> status;
    };

    Dict statusOf(const Snapshot& state) const;

    ChannelTargets computeTargetChannelsLocked(const ArtNetFrame& frame) const;
    DmxChannels applySmoothingLocked(const ChannelTargets& target, bool forceZero);
    // The outputs one buffer of channels goes to.
    struct Outputs {
        bool artNet = false;
        bool sacn = false;
    };
    Outputs liveOutputsLocked() const;
    bool ensureSocketLocked();
    void sendArtDmxLocked(std::span<const std::uint8_t> bytes);
    void sendDmxBufferLocked(std::span<const std::uint8_t> bytes, Outputs outputs);
    void sendBlackoutLocked(Outputs outputs);
    void receiveFrameLocked(const ArtNetFrame& frame, double arrival);
    void applyConfigLocked(const ArtNetConfig& changed);
    void applySacnConfigLocked(const SacnConfig& changed);
    void startFlashLocked();
    void endFlashLocked(std::int64_t generation);
    void shutdownLocked();
    void publishStatusLocked();

    const bool dryRun;
    const std::shared_ptr<DatagramSink> sink;
    asio::io_context queue;
    asio::executor_work_guard<asio::io_context::executor_type> keepQueueRunning;
    // After the queue: the steady clock's timer lives on it.
    const std::shared_ptr<SenderClock> clock;

    // Serialises updateConfig, so that changes reach the queue in the order
    // in which each was computed from the one before.
    std::mutex configChangeMutex;
    mutable std::mutex snapshotMutex;
    Snapshot snapshot;
    mutable StatusCache statusCache;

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
    SacnOutput sacn;

    // Started last and joined first: queued work uses every field above.
    std::thread worker;
};

}  // namespace klv
