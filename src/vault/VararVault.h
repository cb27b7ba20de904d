#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artnet/ArtNetConfig.h"
#include "common/Dict.h"
#include "vault/WebServiceClient.h"

namespace klv {

// The host's on-disk store: shows, downloaded audio, media clips and the
// settings file. One instance lives for the whole process; the server's
// threads read it concurrently, so the persisted settings are guarded.
class VararVault {
public:
    // How long a web service request may go without receiving anything.
    struct ServiceTimeouts {
        std::chrono::milliseconds manifest{6'000};
        std::chrono::milliseconds show{8'000};
        std::chrono::milliseconds audio{30'000};
    };

    struct Options {
        std::filesystem::path webRoot;
        std::filesystem::path vaultRoot;
        // Base of every web service request; none: chooseProductionBase().
        std::optional<std::string> productionBase = {};
        ServiceTimeouts serviceTimeouts = {};
        // Certificates trusted instead of the system's store; empty in the product.
        std::filesystem::path serviceCaFile = {};
    };

    explicit VararVault(Options options);
    VararVault(const VararVault&) = delete;
    VararVault& operator=(const VararVault&) = delete;

    // `KLV_VARAR_VAULT_DIR` when set and not empty (taken as it is, relative
    // to the working directory), else the user data directory + "KLVVarar".
    static std::filesystem::path chooseVaultRoot();

    // The product web service's origin, an HTTPS origin ending in "/".
    static constexpr std::string_view productionOrigin = "https://varar.klv.example/";
    // `KLV_VARAR_SERVICE_BASE` when set and not empty (a "/" is added when it
    // does not end in one), else productionOrigin.
    static std::string chooseProductionBase();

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

    // Web service operations. Each is called on the main thread, returns at
    // once and calls its completion exactly once, later, on the main thread
    // (never once the vault is gone). In offline mode none makes a request.

    // The service manifest's show entries (fromService true), else the web
    // root manifest's (false).
    void checkCloudCrate(std::function<void(std::vector<Dict> shows, bool fromService)> completion);
    // The show's JSON text, downloaded or found in the vault or the web root,
    // and stored in the vault; none when no copy exists anywhere.
    void pullCloudShow(std::string id, std::function<void(std::optional<std::string> showJson)> completion);
    // Downloads every song of the song list that is not available locally.
    // `progress` runs on the main thread after each finished download with
    // (finished downloads, downloads started); the completion gets
    // (cachedAudioCount() at the end, totalAudioCount() at the start).
    void syncMissingAudio(std::function<void(int available, int total)> completion,
                          std::function<void(int done, int total)> progress = {});
    // The update result with its seven keys.
    void checkAppUpdate(std::string currentVersion, std::function<void(Dict result)> completion);

private:
    void applySettingsFile();
    void saveSettings();
    std::vector<std::string> parseSongFiles() const;
    void seedBundledShows();

    static constexpr std::string_view showManifestPath = "visuals/shows/manifest.json";

    std::optional<std::string> fallbackLocal(std::string_view fileName);
    // Runs `work` on the main thread unless the vault is gone by then.
    void onMainThread(std::function<void()> work);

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

    const std::string productionBase;
    const std::string defaultDmgURL;
    const std::string userAgent = "KLVVararLinux/2.4.0";
    const ServiceTimeouts serviceTimeouts;
    std::vector<Dict> lastManifestShows;  // main thread only
    const std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    // Last, so its worker stops before the fields its answers use go away.
    WebServiceClient webService;
};

}  // namespace klv
