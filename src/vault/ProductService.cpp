#include "vault/ProductService.h"

#include "common/Files.h"
#include "common/MainThread.h"
#include "common/UnicodeText.h"
#include "vault/AudioMediaFiles.h"
#include "vault/ShowLibrary.h"
#include "vault/VaultNames.h"
#include "vault/VaultSettings.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

// Identifiers match when they are canonically equivalent, so a composed and a
// decomposed "é" name the same show.
bool sameIdentifier(const std::string& a, const std::string& b) {
    // Composing is needed only when the bytes differ.
    return a == b || canonicallyComposed(a) == canonicallyComposed(b);
}

}  // namespace

// The settings, shows and audioMedia objects are kept by reference, so they must outlive the
// service.
ProductService::ProductService(Options options, const VaultSettings& settings, const ShowLibrary& shows,
                               const AudioMediaFiles& audioMedia, std::filesystem::path audioDir)
    : productionBase(std::move(options.productionBase)),
      timeouts(options.timeouts),
      bodyLimits(options.bodyLimits),
      settings(settings),
      shows(shows),
      audioMedia(audioMedia),
      audioDir(std::move(audioDir)),
      webService(WebServiceClient::Options{.userAgent = std::move(options.userAgent),
                                           .caFile = std::move(options.caFile)}) {}

// The posted function holds only a weak pointer to the member alive. Once the service is
// destroyed, lock() fails and the work is dropped, so a this captured in it is not used any more.
void ProductService::onMainThread(std::function<void()> work) {
    postToMainThread([alive = std::weak_ptr<const bool>(alive), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void ProductService::checkCloudCrate(std::function<void(std::vector<Dict> shows, bool fromService)> completion) {
    std::vector<Dict> local = shows.localBundledManifestShows();
    const std::optional<std::string> address =
        settings.offlineMode() ? std::nullopt : serviceAddress(productionBase, showManifestPath);
    if (!address) {
        onMainThread([this, local = std::move(local), completion = std::move(completion)] {
            lastManifestShows = local;
            completion(local, false);
        });
        return;
    }
    webService.get(*address, timeouts.manifest, bodyLimits.manifest,
                   [this, local = std::move(local), completion = std::move(completion)](std::optional<std::string> body) {
                       const std::optional<std::vector<Dict>> remote = body ? manifestShows(*body) : std::nullopt;
                       lastManifestShows = remote ? *remote : local;
                       completion(lastManifestShows, remote.has_value());
                   });
}

void ProductService::pullCloudShow(std::string id, std::function<void(std::optional<std::string> showJson)> completion) {
    const std::vector<Dict> searched = lastManifestShows.empty() ? shows.localBundledManifestShows() : lastManifestShows;
    std::string path = "visuals/shows/" + sanitizeSlug(id) + ".klvshow";
    for (const Dict& entry : searched) {
        const auto entryId = entry.find("id");
        if (entryId == entry.end() || !entryId->is_string() || !sameIdentifier(entryId->get<std::string>(), id)) continue;
        if (const auto file = entry.find("file"); file != entry.end() && file->is_string()) path = file->get<std::string>();
        break;
    }

    // A save the user makes while the pull runs is newer than what the pull
    // brings: the pull does not overwrite it.
    const ShowLibrary::WriteStamp started = shows.writeStamp();
    const std::optional<std::string> address = settings.offlineMode() ? std::nullopt : serviceAddress(productionBase, path);
    if (!address) {
        onMainThread([result = fallbackLocal(path, started), completion = std::move(completion)] { completion(result); });
        return;
    }
    webService.get(*address, timeouts.show, bodyLimits.show,
                   [this, path, started, completion = std::move(completion)](std::optional<std::string> body) {
                       // Any JSON value counts as the show; the vault keeps it only when
                       // it is an object, but the page gets the text as downloaded.
                       if (body && isWellFormedUtf8(*body) && Dict::accept(*body)) {
                           shows.saveVaultShowUnlessWrittenSince(*body, started);
                           return completion(std::move(body));
                       }
                       completion(fallbackLocal(path, started));
                   });
}

// The vault copy of a show, else the web root's, which is thereby copied into
// the vault. Only the last component of `fileName` is looked up.
std::optional<std::string> ProductService::fallbackLocal(std::string_view fileName,
                                                         ShowLibrary::WriteStamp pullStarted) const {
    const std::optional<std::filesystem::path> found = shows.resolveShowURL(fileName);
    if (!found) return std::nullopt;
    std::optional<std::string> text = readWholeFile(*found);
    if (!text || !isWellFormedUtf8(*text)) return std::nullopt;
    // The target name comes from the text's own identifier, not from fileName. A save made between
    // the read above and this call is later than pullStarted, so the older text does not replace
    // it.
    shows.saveVaultShowUnlessWrittenSince(*text, pullStarted);
    return text;
}

}  // namespace klv
