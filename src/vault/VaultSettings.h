#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "artnet/ArtNetConfig.h"
#include "artnet/SacnConfig.h"
#include "osc/OscConfig.h"

namespace klv {

// The settings that survive a restart, kept in settings.json. The file
// is read once, at construction; every assignment rewrites it, even when the
// value is unchanged. Reads are safe from any thread.
//
// The Art-Net configuration belongs to the sender: this class only hands out
// what the file held at launch, and when it writes the file it asks the
// source set after launch for the sender's current configuration.
//
// An assignment returns at once: a writer thread of its own puts the file on
// disk (which waits for the disk to confirm), the latest assignment last.
// Destruction waits until the last one is written.
class VaultSettings {
public:
    explicit VaultSettings(std::filesystem::path settingsPath);
    ~VaultSettings();
    VaultSettings(const VaultSettings&) = delete;
    VaultSettings& operator=(const VaultSettings&) = delete;

    const std::filesystem::path& settingsPath() const { return settingsPath_; }

    bool offlineMode() const { return _offlineMode.load(); }
    void setOfflineMode(bool enabled);
    std::optional<std::uint32_t> preferredDisplayId() const;
    void setPreferredDisplayId(std::optional<std::uint32_t> displayId);
    bool lanRemoteEnabled() const { return _lanRemoteEnabled.load(); }
    void setLanRemoteEnabled(bool enabled);

    // The lighting configuration the file holds: at launch what it held,
    // else the default one; then the last one the sender took.
    ArtNetConfig artNetConfig() const;
    void setArtNetConfig(const ArtNetConfig& config);
    // The same for the sACN output.
    SacnConfig sacnConfig() const;
    void setSacnConfig(const SacnConfig& config);
    // The host's sACN component identifier, a UUID: the file's, or one made
    // at launch and kept with the next write, so receivers know the host
    // again after a restart.
    const std::string& sacnCid() const { return sacnCid_; }
    // The OSC input's record: at launch what the file held, else the default.
    OscConfig oscConfig() const;
    void setOscConfig(const OscConfig& config);
    // Blocks until every assignment made so far is on disk (or failed to be).
    void waitUntilWritten();
    // Calls `done` once every assignment made so far is on disk or failed to
    // be, with why the last write failed (empty when it succeeded): from the
    // writer thread, or at once when nothing is left to write.
    void whenWritten(std::function<void(std::string writeFailure)> done);

private:
    void applySettingsFile();
    void saveSettings();
    void writeLoop();

    const std::filesystem::path settingsPath_;
    bool isLoadingSettings = false;
    std::atomic<bool> _offlineMode{false};
    std::atomic<std::uint32_t> _preferredDisplayId{0};  // 0 stands for no preference
    std::atomic<bool> _lanRemoteEnabled{false};
    // One writer at a time, so the file always reflects the latest assignment.
    mutable std::mutex saveMutex;
    ArtNetConfig artNetConfig_ = ArtNetConfig::defaultConfig;  // guarded by saveMutex
    SacnConfig sacnConfig_ = SacnConfig::defaultConfig;        // guarded by saveMutex
    std::string sacnCid_;                                      // set once, while loading
    OscConfig oscConfig_;                                        // guarded by saveMutex

    std::mutex writerMutex;
    std::condition_variable writerWake;
    std::condition_variable written;
    std::optional<std::string> pendingText;  // the newest text not yet taken; guarded by writerMutex
    bool writing = false;                    // guarded by writerMutex
    std::string lastWriteFailure;            // guarded by writerMutex
    // Waiting for pendingText, and for the text being written; guarded by writerMutex.
    std::vector<std::function<void(std::string)>> waitingForPending;
    std::vector<std::function<void(std::string)>> waitingForCurrent;
    bool stopping = false;                   // guarded by writerMutex
    // Last, so it starts once everything it uses exists.
    std::thread writer;
};

}  // namespace klv
