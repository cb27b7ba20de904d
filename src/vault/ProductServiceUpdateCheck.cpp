#include <algorithm>

#include "common/UnicodeText.h"
#include "vault/AppVersion.h"
#include "vault/ProductService.h"
#include "vault/VaultSettings.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

// The Debian architecture this host is built for, as its package's file name spells it.
constexpr std::string_view packageArchitecture =
#if defined(__aarch64__)
    "arm64";
#else
    "amd64";
#endif

// Whether `version` is made of Debian version characters only, which an
// address carries as they are.
bool isPackageVersion(std::string_view version) {
    return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
               c == '~' || c == '-';
    });
}

// The host's Debian package of `version` among the service's downloads.
std::string packageAddress(const std::string& base, std::string_view version) {
    return base + "videos/downloads/klv-varar_" + std::string(version) + "_" + std::string(packageArchitecture) +
           ".deb";
}

Dict updateOutcome(bool ok, bool offline, const std::string& currentVersion, const std::string& latestVersion,
                   bool updateAvailable, const std::string& dmgUrl, const std::string& message) {
    // "dmgUrl" keeps its name: pages and menus read the download address under it.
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
                        const std::string& base) {
    const Dict manifest = body ? Dict::parse(*body, nullptr, /*allow_exceptions=*/false) : Dict();
    if (!manifest.is_object()) {
        return updateOutcome(false, false, currentVersion, currentVersion, false, packageAddress(base, currentVersion),
                             "Could not check for updates right now");
    }
    const std::string latest = trimmedString(manifest, "appVersion").value_or(currentVersion);
    const bool available = isNewerVersion(latest, currentVersion);
    // Without an address from the manifest, the package of the newer release
    // when there is one, else the running one's; a newer version with
    // characters no package file name has falls back to the running one too.
    const std::string dmgUrl = trimmedString(manifest, "dmgUrl")
                                   .value_or(packageAddress(base, available && isPackageVersion(latest) ? latest
                                                                                                       : currentVersion));
    const std::string message =
        available ? "KLV Varar " + latest + " is available" : "KLV Varar " + currentVersion + " is up to date";
    return updateOutcome(true, false, currentVersion, latest, available, dmgUrl, message);
}

}  // namespace

void ProductService::checkAppUpdate(std::string currentVersion, std::function<void(Dict result)> completion) {
    std::optional<Dict> immediate;
    std::optional<std::string> address;
    if (settings.offlineMode()) {
        immediate = updateOutcome(false, true, currentVersion, currentVersion, false,
                                  packageAddress(productionBase, currentVersion),
                                  "Venue Offline Mode active \u2014 update check skipped");
    } else if (address = serviceAddress(productionBase, showManifestPath); !address) {
        immediate = updateOutcome(false, false, currentVersion, currentVersion, false,
                                  packageAddress(productionBase, currentVersion),
                                  "Invalid update manifest URL");
    }
    if (immediate) {
        onMainThread([result = std::move(*immediate), completion = std::move(completion)] { completion(result); });
        return;
    }
    webService.get(*address, timeouts.manifest, bodyLimits.manifest,
                   [currentVersion = std::move(currentVersion), base = productionBase,
                    completion = std::move(completion)](std::optional<std::string> body) {
                       completion(updateFromManifest(body, currentVersion, base));
                   });
}

}  // namespace klv
