#include "vault/VararVault.h"

#include <glib.h>

#include <cstdlib>

#include "common/MainThread.h"

namespace klv {

VararVault::VararVault(Options options)
    : webRoot_(std::move(options.webRoot)),
      vaultRoot_(std::move(options.vaultRoot)),
      showsDir_(vaultRoot_ / "Shows"),
      audioDir_(vaultRoot_ / "Audio"),
      mediaDir_(vaultRoot_ / "Media"),
      settingsPath_(vaultRoot_ / "settings.json"),
      productionBase(options.productionBase ? std::move(*options.productionBase) : chooseProductionBase()),
      defaultDmgURL(productionBase + "videos/downloads/KLV-Varar-macOS.dmg"),
      serviceTimeouts(options.serviceTimeouts),
      webService(WebServiceClient::Options{.userAgent = userAgent, .caFile = std::move(options.serviceCaFile)}) {
    for (const auto* directory : {&vaultRoot_, &showsDir_, &audioDir_, &mediaDir_}) {
        std::error_code ignored;
        std::filesystem::create_directories(*directory, ignored);
    }
    applySettingsFile();
    songRelativeFiles_ = parseSongFiles();
    seedBundledShows();
}

std::filesystem::path VararVault::chooseVaultRoot() {
    const char* overridden = std::getenv("KLV_VARAR_VAULT_DIR");
    if (overridden != nullptr && overridden[0] != '\0') {
        std::error_code error;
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
    if (base.back() != '/') base += '/';
    return base;
}

void VararVault::onMainThread(std::function<void()> work) {
    postToMainThread([alive = std::weak_ptr<const bool>(alive), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

}  // namespace klv
