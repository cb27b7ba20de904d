/*
 * Lays out the vault's directories, builds the parts that work in them and answers file lookups by
 * passing them to those parts. The static choosers turn environment variables into the vault's
 * location, the service origin and the certificate file; the constructor calls the last two only
 * when its options leave them open. After construction the methods here hold no logic of their
 * own, so the rules for a lookup or count belong to the part it is forwarded to.
 */
#include "vault/VararVault.h"

#include <glib.h>

#include <cstdlib>

#include "common/AppVersionInfo.h"
#include "common/Files.h"

namespace klv {

// A directory that can't be created is passed over, so construction goes on and the failure shows
// up only when a part uses that directory.
VararVault::Directories::Directories(std::initializer_list<const std::filesystem::path*> directories) {
    for (const std::filesystem::path* directory : directories) {
        std::error_code ignored;
        std::filesystem::create_directories(*directory, ignored);
        removeStaleTemporaries(*directory);
    }
}

// Members are built in the order the header declares them, and this list depends on it: the
// subdirectories are derived from vaultRoot_ because options.vaultRoot has already been moved
// from, and service_ comes last because it takes references to settings_, shows_ and audioMedia_.
VararVault::VararVault(Options options)
    : webRoot_(std::move(options.webRoot)),
      vaultRoot_(std::move(options.vaultRoot)),
      showsDir_(vaultRoot_ / "Shows"),
      audioDir_(vaultRoot_ / "Audio"),
      mediaDir_(vaultRoot_ / "Media"),
      directories({&vaultRoot_, &showsDir_, &audioDir_, &mediaDir_}),
      settings_(vaultRoot_ / "settings.json"),
      consoleStorage_(vaultRoot_ / "console-storage.json"),
      audioMedia_(webRoot_, audioDir_, mediaDir_),
      shows_(webRoot_, showsDir_),
      service_(ProductService::Options{.productionBase = options.productionBase ? std::move(*options.productionBase)
                                                                                 : chooseProductionBase(),
                                       .userAgent = userAgent(),
                                       .timeouts = options.serviceTimeouts,
                                       .bodyLimits = options.serviceBodyLimits,
                                       .caFile = options.serviceCaFile ? std::move(*options.serviceCaFile)
                                                                       : chooseServiceCaFile()},
               settings_, shows_, audioMedia_, audioDir_) {}

std::filesystem::path VararVault::chooseVaultRoot() {
    const char* overridden = std::getenv("KLV_VARAR_VAULT_DIR");
    if (overridden != nullptr && overridden[0] != '\0') {
        std::error_code error;
        // Made absolute now, so a later change of working directory doesn't move the vault;
        // "vault" started from /srv becomes /srv/vault.
        std::filesystem::path absolute = std::filesystem::absolute(overridden, error);
        return error ? std::filesystem::path(overridden) : absolute;
    }
    const char* dataDir = g_get_user_data_dir();
    std::filesystem::path base = (dataDir != nullptr && dataDir[0] != '\0') ? dataDir : g_get_tmp_dir();
    return base / "KLVVarar";
}

std::string VararVault::chooseProductionBase() {
    const char* overridden = std::getenv("KLV_VARAR_SERVICE_BASE");
    if (overridden == nullptr || overridden[0] == '\0') return std::string(productionOrigin);
    std::string base = overridden;
    // Request paths such as "visuals/shows/x.klvshow" carry no leading "/" and are appended as
    // plain text, so the base has to supply the separator.
    if (base.back() != '/') base += '/';
    return base;
}

std::filesystem::path VararVault::chooseServiceCaFile() {
    const char* authorities = std::getenv("KLV_VARAR_TLS_CA_FILE");
    return authorities != nullptr ? std::filesystem::path(authorities) : std::filesystem::path();
}

std::string VararVault::userAgent() { return std::string("KLVVararLinux/") + std::string(appVersion); }

std::optional<std::filesystem::path> VararVault::resolveShowURL(std::string_view fileName) const {
    return shows_.resolveShowURL(fileName);
}

std::optional<std::filesystem::path> VararVault::resolveAudioURL(std::string_view fileName) const {
    return audioMedia_.resolveAudioURL(fileName);
}

std::optional<std::filesystem::path> VararVault::resolveMediaURL(std::string_view fileName) const {
    return audioMedia_.resolveMediaURL(fileName);
}

bool VararVault::offlineMode() const { return settings_.offlineMode(); }

int VararVault::vaultShowCount() const { return shows_.vaultShowCount(); }

int VararVault::cachedAudioCount() const { return audioMedia_.cachedAudioCount(); }

int VararVault::totalAudioCount() const { return audioMedia_.totalAudioCount(); }

}  // namespace klv
