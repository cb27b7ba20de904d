#include "common/Files.h"
#include "common/UnicodeText.h"
#include "vault/VararVault.h"
#include "vault/VaultNames.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

// The "shows" of a manifest text: an array of objects only, anything else
// (a string among the objects included) gives none.
std::optional<std::vector<Dict>> manifestShows(const std::string& text) {
    const Dict manifest = Dict::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object()) return std::nullopt;
    auto shows = manifest.find("shows");
    if (shows == manifest.end() || !shows->is_array()) return std::nullopt;
    std::vector<Dict> entries;
    for (const Dict& entry : *shows) {
        if (!entry.is_object()) return std::nullopt;
        entries.push_back(entry);
    }
    return entries;
}

// Identifiers match when they are canonically equivalent, so a composed and a
// decomposed "é" name the same show.
bool sameIdentifier(const std::string& a, const std::string& b) {
    return a == b || canonicallyComposed(a) == canonicallyComposed(b);
}

}  // namespace

void VararVault::checkCloudCrate(std::function<void(std::vector<Dict> shows, bool fromService)> completion) {
    std::vector<Dict> local = localBundledManifestShows();
    const std::optional<std::string> address = offlineMode() ? std::nullopt : serviceAddress(productionBase, showManifestPath);
    if (!address) {
        onMainThread([this, local = std::move(local), completion = std::move(completion)] {
            lastManifestShows = local;
            completion(local, false);
        });
        return;
    }
    webService.get(*address, serviceTimeouts.manifest,
                   [this, local = std::move(local), completion = std::move(completion)](
                       std::optional<std::string> body) mutable -> std::function<void()> {
                       std::optional<std::vector<Dict>> remote = body ? manifestShows(*body) : std::nullopt;
                       return [this, remote = std::move(remote), local = std::move(local),
                               completion = std::move(completion)] {
                           lastManifestShows = remote ? *remote : local;
                           completion(lastManifestShows, remote.has_value());
                       };
                   });
}

void VararVault::pullCloudShow(std::string id, std::function<void(std::optional<std::string> showJson)> completion) {
    const std::vector<Dict> searched = lastManifestShows.empty() ? localBundledManifestShows() : lastManifestShows;
    std::string path = "visuals/shows/" + sanitizeSlug(id) + ".klvshow";
    for (const Dict& entry : searched) {
        const auto entryId = entry.find("id");
        if (entryId == entry.end() || !entryId->is_string() || !sameIdentifier(entryId->get<std::string>(), id)) continue;
        if (const auto file = entry.find("file"); file != entry.end() && file->is_string()) path = file->get<std::string>();
        break;
    }

    const std::optional<std::string> address = offlineMode() ? std::nullopt : serviceAddress(productionBase, path);
    if (!address) {
        onMainThread([result = fallbackLocal(path), completion = std::move(completion)] { completion(result); });
        return;
    }
    webService.get(*address, serviceTimeouts.show,
                   [this, path, completion = std::move(completion)](
                       std::optional<std::string> body) mutable -> std::function<void()> {
                       // Any JSON value counts as the show; the vault keeps it only when
                       // it is an object, but the page gets the text as downloaded.
                       std::optional<std::string> result;
                       if (body && isWellFormedUtf8(*body) && Dict::accept(*body)) {
                           saveVaultShow(*body);
                           result = std::move(body);
                       } else {
                           result = fallbackLocal(path);
                       }
                       return [result = std::move(result), completion = std::move(completion)] { completion(result); };
                   });
}

// The vault copy of a show, else the web root's, which is thereby copied into
// the vault. Only the last component of `fileName` is looked up.
std::optional<std::string> VararVault::fallbackLocal(std::string_view fileName) {
    const std::optional<std::filesystem::path> found = resolveShowURL(fileName);
    if (!found) return std::nullopt;
    std::optional<std::string> text = readWholeFile(*found);
    if (!text || !isWellFormedUtf8(*text)) return std::nullopt;
    saveVaultShow(*text);
    return text;
}

}  // namespace klv
