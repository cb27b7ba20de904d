#include "artnet/ArtNetDMX.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <chrono>
#include <future>

namespace klv {
namespace {

constexpr auto flashDuration = std::chrono::milliseconds(400);

bool isBlackoutFrame(const ArtNetFrame& frame) { return frame.blackout >= 0.99; }

sockaddr_in artNetDestination(const std::string& host) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(ArtNetDMX::udpPort);
    if (::inet_pton(AF_INET, host.c_str(), &destination.sin_addr) != 1) {
        destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    }
    return destination;
}

}  // namespace

double ArtNetDMX::steadyClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Work>
auto ArtNetDMX::runOnQueue(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    // The task outlives the queued call: this thread waits for its result.
    asio::post(queue, [&task] { task(); });
    return result.get();
}

ArtNetDMX::ArtNetDMX(Options options)
    : dryRun(options.dryRun),
      monotonicSeconds(std::move(options.monotonicSeconds)),
      keepQueueRunning(asio::make_work_guard(queue)),
      flashEnd(queue),
      _config(options.config.sanitized()) {
    worker = std::thread([this] { queue.run(); });
    pthread_setname_np(worker.native_handle(), "klv.artnet");
    // A failure stays in _lastError; every later send and isReady retry.
    if (!dryRun) runOnQueue([this] { return ensureSocketLocked(); });
}

ArtNetDMX::~ArtNetDMX() {
    // Work still queued is dropped: it would find the sender gone.
    keepQueueRunning.reset();
    queue.stop();
    worker.join();
}

void ArtNetDMX::updateFrame(const Dict& dict) {
    const ArtNetFrame frame = ArtNetFrame::fromDict(dict);
    asio::post(queue, [this, frame] { receiveFrameLocked(frame); });
}

void ArtNetDMX::testFlash() {
    asio::post(queue, [this] { startFlashLocked(); });
}

ArtNetConfig ArtNetDMX::config() {
    return runOnQueue([this] { return _config; });
}

std::int64_t ArtNetDMX::packetsSent() {
    return runOnQueue([this] { return _packetsSent; });
}

bool ArtNetDMX::isReady() {
    if (dryRun) return true;
    return runOnQueue([this] { return socket.isOpen() || ensureSocketLocked(); });
}

ArtNetConfig ArtNetDMX::updateConfig(const Dict& dict) {
    return runOnQueue([this, &dict] {
        const ArtNetConfig old = _config;
        _config = ArtNetConfig::fromDict(&dict, old);
        // The rig goes dark when output is switched off.
        if (old.enabled && !_config.enabled && !dryRun) sendBlackoutLocked();
        return _config;
    });
}

Dict ArtNetDMX::statusDict() {
    return runOnQueue([this] {
        Dict status = _config.toDict();
        status["packetsSent"] = _packetsSent;
        status["channelCount"] = _config.channelCount();
        status["port"] = udpPort;
        // Reading the status never tries to open a socket.
        status["ready"] = dryRun || socket.isOpen();
        status["lastError"] = _lastError;
        return status;
    });
}

void ArtNetDMX::shutdown() {
    runOnQueue([this] {
        // A pending flash end finds a newer generation and does nothing.
        ++flashGeneration;
        isFlashing = false;
        if (_config.enabled && !dryRun) sendBlackoutLocked();
        socket.close();
    });
}

ChannelTargets ArtNetDMX::computeTargetChannelsLocked(const ArtNetFrame& frame) const {
    return computeTargetChannels(frame, _config);
}

DmxChannels ArtNetDMX::applySmoothingLocked(const ChannelTargets& target, bool forceZero) {
    return smoother.apply(target, forceZero, _config);
}

bool ArtNetDMX::ensureSocketLocked() {
    if (socket.isOpen()) return true;
    if (const int error = socket.open(); error != 0) {
        _lastError = "socket() failed: errno " + std::to_string(error);
        return false;
    }
    _lastError.clear();
    return true;
}

void ArtNetDMX::sendDmxBufferLocked(std::span<const std::uint8_t> bytes) {
    if (dryRun || !ensureSocketLocked()) return;
    encodeArtDmx(packet, sequence, _config.universe, bytes);
    sequence = nextArtDmxSequence(sequence);
    const ssize_t sent = socket.sendTo(packet, artNetDestination(_config.host));
    if (sent == static_cast<ssize_t>(packet.size())) {
        ++_packetsSent;
        _lastError.clear();
    } else if (sent < 0) {
        _lastError = "UDP send error " + std::to_string(-sent);
    }
}

void ArtNetDMX::sendBlackoutLocked() {
    smoother.reset();
    sendDmxBufferLocked(DmxChannels{});
}

void ArtNetDMX::receiveFrameLocked(const ArtNetFrame& frame) {
    lastLiveFrame = frame;
    if (!_config.enabled || dryRun || isFlashing) return;
    const bool isBlackout = isBlackoutFrame(frame);
    if (!gate.admit(monotonicSeconds(), isBlackout)) return;
    sendDmxBufferLocked(applySmoothingLocked(computeTargetChannelsLocked(frame), isBlackout));
}

void ArtNetDMX::startFlashLocked() {
    if (dryRun) return;
    isFlashing = true;
    const std::int64_t generation = ++flashGeneration;
    // The flash bypasses smoothing, so the restore continues from the look
    // that was showing before it.
    sendDmxBufferLocked(testFlashPattern(_config));
    // Re-arming cancels an earlier wait; its handler then finds a newer
    // generation, as does one that had already fired.
    flashEnd.expires_after(flashDuration);
    flashEnd.async_wait([this, generation](const asio::error_code&) { endFlashLocked(generation); });
}

void ArtNetDMX::endFlashLocked(std::int64_t generation) {
    if (generation != flashGeneration) return;
    isFlashing = false;
    if (_config.enabled) {
        sendDmxBufferLocked(
            applySmoothingLocked(computeTargetChannelsLocked(lastLiveFrame), isBlackoutFrame(lastLiveFrame)));
    } else {
        sendBlackoutLocked();
    }
}

}  // namespace klv
