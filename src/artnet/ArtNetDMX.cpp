#include "artnet/ArtNetDMX.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <future>


namespace klv {
namespace {

constexpr double flashSeconds = 0.4;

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

ArtNetDMX::ArtNetDMX(Options options)
    : dryRun(options.dryRun),
      sink(std::move(options.sink)),
      keepQueueRunning(asio::make_work_guard(queue)),
      clock(options.clock ? std::move(options.clock) : std::make_shared<SteadySenderClock>(queue)),
      _config(options.config.sanitized()),
      sacn(queue, std::move(options.sacnSink), options.sacnCid) {
    snapshot.config = _config;
    snapshot.sacnConfig = options.sacnConfig.sanitized();
    // No queue thread runs yet, so this thread may do the queue's work. A
    // failure stays in the status; every later send and isReady retry.
    if (!dryRun) ensureSocketLocked();
    if (!dryRun) sacn.applyConfig(snapshot.sacnConfig);
    worker = std::thread([this] { queue.run(); });
    pthread_setname_np(worker.native_handle(), "klv.artnet");
}

ArtNetDMX::~ArtNetDMX() {
    // Work still queued is dropped: it would find the sender gone.
    keepQueueRunning.reset();
    queue.stop();
    worker.join();
    // A clock shared with its creator must not call back into a dead sender.
    clock->cancelTimer();
}

void ArtNetDMX::updateFrame(const Dict& dict) {
    const ArtNetFrame frame = ArtNetFrame::fromDict(dict);
    // Timed on arrival, so that the gate measures the page's pace, not the
    // queue's delays.
    const double arrival = clock->nowSeconds();
    asio::post(queue, [this, frame, arrival] { receiveFrameLocked(frame, arrival); });
}

void ArtNetDMX::testFlash() {
    asio::post(queue, [this] { startFlashLocked(); });
}

ArtNetConfig ArtNetDMX::config() const {
    std::lock_guard lock(snapshotMutex);
    return snapshot.config;
}

SacnConfig ArtNetDMX::sacnConfig() const {
    std::lock_guard lock(snapshotMutex);
    return snapshot.sacnConfig;
}

std::int64_t ArtNetDMX::packetsSent() const {
    std::lock_guard lock(snapshotMutex);
    return snapshot.packetsSent;
}

bool ArtNetDMX::isReady() {
    if (dryRun) return true;
    {
        std::lock_guard lock(snapshotMutex);
        if (snapshot.socketOpen) return true;
    }
    asio::post(queue, [this] { ensureSocketLocked(); });
    return false;
}

ArtNetConfig ArtNetDMX::updateConfig(const Dict& dict) {
    std::lock_guard serial(configChangeMutex);
    const ArtNetConfig changed = ArtNetConfig::fromDict(&dict, config());
    {
        std::lock_guard lock(snapshotMutex);
        if (snapshot.config != changed) {
            snapshot.config = changed;
            ++snapshot.version;
        }
    }
    asio::post(queue, [this, changed] { applyConfigLocked(changed); });
    return changed;
}

SacnConfig ArtNetDMX::updateSacnConfig(const Dict& dict) {
    std::lock_guard serial(configChangeMutex);
    const SacnConfig changed = SacnConfig::fromDict(&dict, sacnConfig());
    {
        // The status holds no sACN key, so its version stays.
        std::lock_guard lock(snapshotMutex);
        snapshot.sacnConfig = changed;
    }
    asio::post(queue, [this, changed] { applySacnConfigLocked(changed); });
    return changed;
}

std::shared_ptr<const Dict> ArtNetDMX::status() const {
    std::lock_guard lock(snapshotMutex);
    if (statusCache.version != snapshot.version) {
        statusCache = StatusCache{snapshot.version, std::make_shared<const Dict>(statusOf(snapshot))};
    }
    return statusCache.status;
}

Dict ArtNetDMX::statusDict() const { return *status(); }

Dict ArtNetDMX::statusOf(const Snapshot& state) const {
    Dict status = state.config.toDict();
    status["packetsSent"] = state.packetsSent;
    status["channelCount"] = state.config.channelCount();
    status["port"] = udpPort;
    // Reading the status never tries to open a socket.
    status["ready"] = dryRun || state.socketOpen;
    status["lastError"] = state.lastError;
    return status;
}

void ArtNetDMX::shutdown() {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    asio::post(queue, [this, &done] {
        shutdownLocked();
        done.set_value();
    });
    finished.wait();
}

ChannelTargets ArtNetDMX::computeTargetChannelsLocked(const ArtNetFrame& frame) const {
    return computeTargetChannels(frame, _config);
}

DmxChannels ArtNetDMX::applySmoothingLocked(const ChannelTargets& target, bool forceZero) {
    return smoother.apply(target, forceZero, _config);
}

void ArtNetDMX::publishStatusLocked() {
    const bool socketOpen = sink->isOpen();
    std::lock_guard lock(snapshotMutex);
    if (snapshot.packetsSent == _packetsSent && snapshot.socketOpen == socketOpen && snapshot.lastError == _lastError) {
        return;
    }
    snapshot.packetsSent = _packetsSent;
    snapshot.socketOpen = socketOpen;
    snapshot.lastError = _lastError;
    ++snapshot.version;
}

bool ArtNetDMX::ensureSocketLocked() {
    if (sink->isOpen()) return true;
    if (const int error = sink->open(); error != 0) {
        _lastError = "socket() failed: errno " + std::to_string(error);
    } else {
        _lastError.clear();
    }
    publishStatusLocked();
    return sink->isOpen();
}

// In dry run the sACN output never learns that it is on.
ArtNetDMX::Outputs ArtNetDMX::liveOutputsLocked() const { return Outputs{_config.enabled, sacn.enabled()}; }

void ArtNetDMX::sendDmxBufferLocked(std::span<const std::uint8_t> bytes, Outputs outputs) {
    if (dryRun) return;
    if (outputs.artNet) sendArtDmxLocked(bytes);
    if (outputs.sacn) sacn.sendFrame(bytes);
}

void ArtNetDMX::sendArtDmxLocked(std::span<const std::uint8_t> bytes) {
    if (!ensureSocketLocked()) return;
    encodeArtDmx(packet, sequence, _config.universe, bytes);
    sequence = nextArtDmxSequence(sequence);
    const ssize_t sent = sink->sendTo(packet, artNetDestination(_config.host));
    if (sent == static_cast<ssize_t>(packet.size())) {
        ++_packetsSent;
        _lastError.clear();
    } else if (sent < 0) {
        _lastError = "UDP send error " + std::to_string(-sent);
    }
    publishStatusLocked();
}

// Smoothing starts again from darkness unless another output stays on: that
// one keeps fading from where it is.
void ArtNetDMX::sendBlackoutLocked(Outputs outputs) {
    const Outputs live = liveOutputsLocked();
    if (!(live.artNet && !outputs.artNet) && !(live.sacn && !outputs.sacn)) smoother.reset();
    sendDmxBufferLocked(DmxChannels{}, outputs);
}

void ArtNetDMX::receiveFrameLocked(const ArtNetFrame& frame, double arrival) {
    lastLiveFrame = frame;
    const Outputs live = liveOutputsLocked();
    if ((!live.artNet && !live.sacn) || dryRun || isFlashing) return;
    if (!gate.admit(arrival, frame.isBlackout())) return;
    sendDmxBufferLocked(applySmoothingLocked(computeTargetChannelsLocked(frame), frame.isBlackout()), live);
}

void ArtNetDMX::applyConfigLocked(const ArtNetConfig& changed) {
    const bool switchedOff = _config.enabled && !changed.enabled;
    _config = changed;
    // The rig goes dark when output is switched off.
    if (switchedOff && !dryRun) sendBlackoutLocked(Outputs{.artNet = true});
}

void ArtNetDMX::applySacnConfigLocked(const SacnConfig& changed) {
    if (dryRun) return;
    sacn.applyConfig(changed);
    const Outputs live = liveOutputsLocked();
    if (!live.artNet && !live.sacn) smoother.reset();
}

void ArtNetDMX::startFlashLocked() {
    if (dryRun) return;
    isFlashing = true;
    const std::int64_t generation = ++flashGeneration;
    // The flash bypasses smoothing, so the restore continues from the look
    // that was showing before it.
    sendDmxBufferLocked(testFlashPattern(_config), Outputs{.artNet = true, .sacn = sacn.enabled()});
    // Restarting the timer drops an earlier wait; an end already on its way
    // finds a newer generation.
    clock->startTimer(flashSeconds, [this, generation] {
        asio::post(queue, [this, generation] { endFlashLocked(generation); });
    });
}

void ArtNetDMX::endFlashLocked(std::int64_t generation) {
    if (generation != flashGeneration) return;
    isFlashing = false;
    const Outputs live = liveOutputsLocked();
    if (live.artNet || live.sacn) {
        const ChannelTargets targets = computeTargetChannelsLocked(lastLiveFrame);
        sendDmxBufferLocked(applySmoothingLocked(targets, lastLiveFrame.isBlackout()), live);
    }
    // Art-Net flashes with its output off too, and goes dark again after.
    if (!live.artNet) sendBlackoutLocked(Outputs{.artNet = true});
}

void ArtNetDMX::shutdownLocked() {
    // A flash end already on its way finds a newer generation.
    clock->cancelTimer();
    ++flashGeneration;
    isFlashing = false;
    if (_config.enabled && !dryRun) sendBlackoutLocked(Outputs{.artNet = true});
    sink->close();
    if (!dryRun) sacn.shutdown();
    smoother.reset();
    publishStatusLocked();
}

}  // namespace klv
