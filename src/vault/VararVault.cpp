#include "vault/VararVault.h"

#include <glib.h>

#include <cstdlib>

namespace klv {

VararVault::VararVault(Options options)
    : webRoot_(std::move(options.webRoot)),
      vaultRoot_(std::move(options.vaultRoot)),
      showsDir_(vaultRoot_ / "Shows"),
      audioDir_(vaultRoot_ / "Audio"),
      mediaDir_(vaultRoot_ / "Media"),
      settingsPath_(vaultRoot_ / "settings.json") {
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

}  // namespace klv
