#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "artnet/ArtNetConfig.h"

namespace klv {

// The host's on-disk store: shows, downloaded audio, media clips and the
// settings file. One instance lives for the whole process; the server's
// threads read it concurrently, so the persisted settings are guarded.
class VararVault {
public:
    struct Options {
        std::filesystem::path webRoot;
        std::filesystem::path vaultRoot;
    };

    explicit VararVault(Options options);
    VararVault(const VararVault&) = delete;
    VararVault& operator=(const VararVault&) = delete;

    // `KLV_VARAR_VAULT_DIR` when set and not empty (taken as it is, relative
    // to the working directory), else the user data directory + "KLVVarar".
    static std::filesystem::path chooseVaultRoot();

    const std::filesystem::path& webRoot() const { return webRoot_; }
    const std::filesystem::path& vaultRoot() const { return vaultRoot_; }
    const std::filesystem::path& showsDir() const { return showsDir_; }
    const std::filesystem::path& audioDir() const { return audioDir_; }
    const std::filesystem::path& mediaDir() const { return mediaDir_; }
    const std::filesystem::path& settingsPath() const { return settingsPath_; }

    // Persisted settings. Every assignment rewrites the settings file, even
    // when the value is unchanged; reads are safe from any thread.
    bool offlineMode() const { return _offlineMode.load(); }
    void setOfflineMode(bool enabled);
    std::optional<std::uint32_t> preferredDisplayId() const;
    void setPreferredDisplayId(std::optional<std::uint32_t> displayId);
    bool lanRemoteEnabled() const { return _lanRemoteEnabled.load(); }
    void setLanRemoteEnabled(bool enabled);
    ArtNetConfig artNetConfig() const;
    void setArtNetConfig(const ArtNetConfig& config);

private:
    void applySettingsFile();
    void saveSettings();

    const std::filesystem::path webRoot_;
    const std::filesystem::path vaultRoot_;
    const std::filesystem::path showsDir_;
    const std::filesystem::path audioDir_;
    const std::filesystem::path mediaDir_;
    const std::filesystem::path settingsPath_;

    bool isLoadingSettings = false;
    std::atomic<bool> _offlineMode{false};
    std::atomic<std::uint32_t> _preferredDisplayId{0};  // 0 stands for no preference
    std::atomic<bool> _lanRemoteEnabled{false};
    mutable std::mutex artNetMutex;
    ArtNetConfig _artNetConfig;
    std::mutex saveMutex;
};

}  // namespace klv
