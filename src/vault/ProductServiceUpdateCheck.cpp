#include "common/UnicodeText.h"
#include "vault/AppVersion.h"
#include "vault/ProductService.h"
#include "vault/VaultSettings.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

Dict updateOutcome(bool ok, bool offline, const std::string& currentVersion, const std::string& latestVersion,
                   bool updateAvailable, const std::string& dmgUrl, const std::string& message) {
    return Dict{
        {"ok", ok},
        {"offline", offline},
        {"currentVersion", currentVersion},
        {"latestVersion", latestVersion},
        {"updateAvailable", updateAvailable},
        {"dmgUrl", dmgUrl},
        {"message", message},
    };
}

// The trimmed string under `key`, or none when it is missing, not a string
// or only white space.
std::optional<std::string> trimmedString(const Dict& manifest, const char* key) {
    const auto value = manifest.find(key);
    if (value == manifest.end() || !value->is_string()) return std::nullopt;
    std::string trimmed(trimmedWhitespaceAndNewlines(value->get<std::string>()));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Dict updateFromManifest(const std::optional<std::string>& body, const std::string& currentVersion,
                        const std::string& defaultDmgURL) {
    const Dict manifest = body ? Dict::parse(*body, nullptr, /*allow_exceptions=*/false) : Dict();
    if (!manifest.is_object()) {
        return updateOutcome(false, false, currentVersion, currentVersion, false, defaultDmgURL,
                             "Could not check for updates right now");
    }
    const std::string latest = trimmedString(manifest, "appVersion").value_or(currentVersion);
    const std::string dmgUrl = trimmedString(manifest, "dmgUrl").value_or(defaultDmgURL);
    const bool available = isNewerVersion(latest, currentVersion);
    const std::string message =
        available ? "KLV Varar " + latest + " is available" : "KLV Varar " + currentVersion + " is up to date";
    return updateOutcome(true, false, currentVersion, latest, available, dmgUrl, message);
}

}  // namespace

void ProductService::checkAppUpdate(std::string currentVersion, std::function<void(Dict result)> completion) {
    std::optional<Dict> immediate;
    std::optional<std::string> address;
    if (settings.offlineMode()) {
        immediate = updateOutcome(false, true, currentVersion, currentVersion, false, defaultDmgURL,
                                  "Venue Offline Mode active \u2014 update check skipped");
    } else if (address = serviceAddress(productionBase, showManifestPath); !address) {
        immediate = updateOutcome(false, false, currentVersion, currentVersion, false, defaultDmgURL,
                                  "Invalid update manifest URL");
    }
    if (immediate) {
        onMainThread([result = std::move(*immediate), completion = std::move(completion)] { completion(result); });
        return;
    }
    webService.get(*address, timeouts.manifest, bodyLimits.manifest,
                   [currentVersion = std::move(currentVersion), dmgUrl = defaultDmgURL,
                    completion = std::move(completion)](std::optional<std::string> body) -> std::function<void()> {
                       return [result = updateFromManifest(body, currentVersion, dmgUrl),
                               completion = std::move(completion)] { completion(result); };
                   });
}

}  // namespace klv
