#include <chrono>

#include "common/Files.h"
#include "common/LenientValues.h"
#include "vault/VararVault.h"

namespace klv {

void VararVault::setOfflineMode(bool enabled) {
    _offlineMode = enabled;
    saveSettings();
}

std::optional<std::uint32_t> VararVault::preferredDisplayId() const {
    std::uint32_t stored = _preferredDisplayId.load();
    if (stored == 0) return std::nullopt;
    return stored;
}

void VararVault::setPreferredDisplayId(std::optional<std::uint32_t> displayId) {
    _preferredDisplayId = displayId.value_or(0);
    saveSettings();
}

void VararVault::setLanRemoteEnabled(bool enabled) {
    _lanRemoteEnabled = enabled;
    saveSettings();
}

ArtNetConfig VararVault::artNetConfig() const {
    std::lock_guard lock(artNetMutex);
    return _artNetConfig;
}

void VararVault::setArtNetConfig(const ArtNetConfig& config) {
    {
        std::lock_guard lock(artNetMutex);
        _artNetConfig = config;
    }
    saveSettings();
}

void VararVault::applySettingsFile() {
    std::optional<std::string> text = readWholeFile(settingsPath_);
    if (!text) return;
    Dict settings = Dict::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!settings.is_object()) return;

    isLoadingSettings = true;
    const Dict* offline = member(settings, "offlineMode");
    setOfflineMode(offline != nullptr && lenientFlag(*offline));
    std::optional<std::uint32_t> displayId;
    if (const Dict* stored = member(settings, "preferredDisplayId")) displayId = uint32FromNumber(*stored);
    setPreferredDisplayId(displayId.value_or(0) != 0 ? displayId : std::nullopt);
    const Dict* lanRemote = member(settings, "lanRemoteEnabled");
    setLanRemoteEnabled(lanRemote != nullptr && lenientFlag(*lanRemote));
    if (const Dict* artNet = member(settings, "artNetConfig"); artNet != nullptr && artNet->is_object()) {
        setArtNetConfig(ArtNetConfig::fromDict(artNet, ArtNetConfig::defaultConfig));
    }
    isLoadingSettings = false;
}

void VararVault::saveSettings() {
    if (isLoadingSettings) return;
    // One writer at a time, so the file always reflects the latest assignment.
    std::lock_guard lock(saveMutex);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Dict settings{
        {"offlineMode", offlineMode()},
        {"lanRemoteEnabled", lanRemoteEnabled()},
        {"artNetConfig", artNetConfig().toDict()},
        {"updatedAt", now},
        {"preferredDisplayId", static_cast<std::int64_t>(preferredDisplayId().value_or(0))},
    };
    std::string text;
    try {
        text = settings.dump(2);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    writeFileAtomically(settingsPath_, text + "\n");
}

}  // namespace klv
