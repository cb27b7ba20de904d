#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artnet/ArtNetConfig.h"
#include "common/Dict.h"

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

    // Show library. A show is one JSON object in Shows/<slug>.klvshow, stored
    // byte for byte as the page sent it.
    // The vault's show documents in file-name order; unreadable files skipped.
    std::vector<Dict> listVaultShows() const;
    // Stores a show under the slug of its "id", "projectId" or "projectName"
    // and returns the slug; nothing when the text is not a JSON object or the
    // write fails.
    std::optional<std::string> saveVaultShow(std::string_view jsonString);
    // Show files in the vault, neither read nor validated.
    int vaultShowCount() const;
    // The vault's show of that base name, else the web root's, else nothing.
    std::optional<std::filesystem::path> resolveShowURL(std::string_view fileName) const;
    // The show entries of the web root's manifest; empty unless "shows" is an
    // array of objects only.
    std::vector<Dict> localBundledManifestShows() const;

    // Audio and media files.
    // Web-root-relative paths ("music/...") of the console's songs.
    const std::vector<std::string>& songRelativeFiles() const { return songRelativeFiles_; }
    // The vault's audio file of that base name, else the web root's music.
    std::optional<std::filesystem::path> resolveAudioURL(std::string_view fileName) const;
    // A regular file of that base name in the media directory only.
    std::optional<std::filesystem::path> resolveMediaURL(std::string_view fileName) const;
    // Songs that resolve to a local file, and all songs.
    int cachedAudioCount() const;
    int totalAudioCount() const;
    // Stores a clip as <slug>.<extension> in Media and returns that name;
    // nothing for empty data or a failed write.
    std::optional<std::string> saveMediaClip(std::string_view filename, std::string_view data);

private:
    void applySettingsFile();
    void saveSettings();
    std::vector<std::string> parseSongFiles() const;
    void seedBundledShows();

    const std::filesystem::path webRoot_;
    const std::filesystem::path vaultRoot_;
    const std::filesystem::path showsDir_;
    const std::filesystem::path audioDir_;
    const std::filesystem::path mediaDir_;
    const std::filesystem::path settingsPath_;
    // Written once during construction, read from any thread afterwards.
    std::vector<std::string> songRelativeFiles_;

    bool isLoadingSettings = false;
    std::atomic<bool> _offlineMode{false};
    std::atomic<std::uint32_t> _preferredDisplayId{0};  // 0 stands for no preference
    std::atomic<bool> _lanRemoteEnabled{false};
    mutable std::mutex artNetMutex;
    ArtNetConfig _artNetConfig;
    std::mutex saveMutex;
};

}  // namespace klv
