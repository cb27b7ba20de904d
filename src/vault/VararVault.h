#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "vault/AudioMediaFiles.h"
#include "vault/ConsoleStorage.h"
#include "vault/ProductService.h"
#include "vault/ShowLibrary.h"
#include "vault/VaultFiles.h"
#include "vault/VaultSettings.h"

namespace klv {

// The host's on-disk store: shows, downloaded audio, media clips, the
// settings file and the console's storage. One instance lives for the whole
// process. It lays out the directories and builds its parts in order
// (settings, console storage, song list, seeded shows, web service), each of
// which owns its own state.
class VararVault : public VaultFiles {
public:
    using ServiceTimeouts = ProductService::Timeouts;
    using ServiceBodyLimits = ProductService::BodyLimits;

    struct Options {
        std::filesystem::path webRoot;
        std::filesystem::path vaultRoot;
        // Base of every web service request; none: chooseProductionBase().
        std::optional<std::string> productionBase = {};
        ServiceTimeouts serviceTimeouts = {};
        ServiceBodyLimits serviceBodyLimits = {};
        // Certificate authorities trusted instead of the system's store;
        // none: chooseServiceCaFile().
        std::optional<std::filesystem::path> serviceCaFile = {};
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
    // `KLV_VARAR_TLS_CA_FILE` when set: a PEM file of certificate authorities
    // that the web service client trusts instead of the system's store, for
    // tests and staging services; else empty, the system's store.
    static std::filesystem::path chooseServiceCaFile();
    // The User-Agent of every web service request.
    static std::string userAgent();

    const std::filesystem::path& webRoot() const { return webRoot_; }
    const std::filesystem::path& vaultRoot() const { return vaultRoot_; }
    const std::filesystem::path& showsDir() const { return showsDir_; }
    const std::filesystem::path& audioDir() const { return audioDir_; }
    const std::filesystem::path& mediaDir() const { return mediaDir_; }
    const std::filesystem::path& settingsPath() const { return settings_.settingsPath(); }

    VaultSettings& settings() { return settings_; }
    const VaultSettings& settings() const { return settings_; }
    ConsoleStorage& consoleStorage() { return consoleStorage_; }
    ShowLibrary& shows() { return shows_; }
    const ShowLibrary& shows() const { return shows_; }
    AudioMediaFiles& audioMedia() { return audioMedia_; }
    const AudioMediaFiles& audioMedia() const { return audioMedia_; }
    ProductService& service() { return service_; }

    std::optional<std::filesystem::path> resolveShowURL(std::string_view fileName) const override;
    std::optional<std::filesystem::path> resolveAudioURL(std::string_view fileName) const override;
    std::optional<std::filesystem::path> resolveMediaURL(std::string_view fileName) const override;
    bool offlineMode() const override;
    int vaultShowCount() const override;
    int cachedAudioCount() const override;
    int totalAudioCount() const override;

private:
    // Creates the vault's directories before any part reads or writes them,
    // and removes the temporary files a killed earlier run left in them.
    struct Directories {
        explicit Directories(std::initializer_list<const std::filesystem::path*> directories);
    };

    const std::filesystem::path webRoot_;
    const std::filesystem::path vaultRoot_;
    const std::filesystem::path showsDir_;
    const std::filesystem::path audioDir_;
    const std::filesystem::path mediaDir_;
    const Directories directories;
    VaultSettings settings_;
    ConsoleStorage consoleStorage_;
    AudioMediaFiles audioMedia_;
    ShowLibrary shows_;
    // Last, so its requests stop before the parts they use go away.
    ProductService service_;
};

}  // namespace klv
