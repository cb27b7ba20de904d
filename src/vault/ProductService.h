#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dict.h"
#include "vault/ShowLibrary.h"
#include "vault/WebServiceClient.h"

namespace klv {

class AudioMediaFiles;
class VaultSettings;

// The operations that talk to the product web service: the cloud crate, the
// show pull, the audio sync and the update check. Each is called on the main
// thread, returns at once and calls its completion exactly once, later, on
// the main thread (never once the service object is gone). In offline mode
// none makes a request.
class ProductService {
public:
    // How long a request may go without receiving anything.
    struct Timeouts {
        std::chrono::milliseconds manifest{6'000};
        std::chrono::milliseconds show{8'000};
        std::chrono::milliseconds audio{30'000};
    };

    // The largest body accepted for each kind of request; a larger one is a
    // failure and nothing of it is stored.
    struct BodyLimits {
        std::size_t manifest = 4 << 20;
        std::size_t show = 8 << 20;
        std::size_t audio = std::size_t{400} << 20;
    };

    struct Options {
        // Base of every request, ending in "/".
        std::string productionBase;
        std::string userAgent;
        Timeouts timeouts = {};
        BodyLimits bodyLimits = {};
        // Certificates trusted instead of the system's store; empty in the product.
        std::filesystem::path caFile = {};
    };

    ProductService(Options options, const VaultSettings& settings, const ShowLibrary& shows,
                   const AudioMediaFiles& audioMedia, std::filesystem::path audioDir);
    ProductService(const ProductService&) = delete;
    ProductService& operator=(const ProductService&) = delete;

    // The service manifest's show entries (fromService true), else the web
    // root manifest's (false).
    void checkCloudCrate(std::function<void(std::vector<Dict> shows, bool fromService)> completion);
    // The show's JSON text, downloaded or found in the vault or the web root,
    // and stored in the vault; none when no copy exists anywhere.
    void pullCloudShow(std::string id, std::function<void(std::optional<std::string> showJson)> completion);
    // Downloads every song of the song list that is not available locally.
    // `progress` runs on the main thread after each finished download with
    // (finished downloads, downloads started); the completion gets
    // (cached audio count at the end, total audio count at the start, and why
    // the first song that arrived could not be stored, empty when none failed).
    void syncMissingAudio(std::function<void(int available, int total, std::string writeFailure)> completion,
                          std::function<void(int done, int total)> progress = {});
    // The update result with its seven keys. The download address ("dmgUrl")
    // is the manifest's, else the service's Debian package of this host,
    // "videos/downloads/klv-varar_<version>_<arch>.deb", of the newer version
    // when there is one, else of `currentVersion`.
    void checkAppUpdate(std::string currentVersion, std::function<void(Dict result)> completion);

private:
    static constexpr std::string_view showManifestPath = "visuals/shows/manifest.json";

    std::optional<std::string> fallbackLocal(std::string_view fileName, ShowLibrary::WriteStamp pullStarted) const;
    // Runs `work` on the main thread unless the service object is gone by then.
    void onMainThread(std::function<void()> work);

    const std::string productionBase;
    const Timeouts timeouts;
    const BodyLimits bodyLimits;
    const VaultSettings& settings;
    const ShowLibrary& shows;
    const AudioMediaFiles& audioMedia;
    const std::filesystem::path audioDir;
    std::vector<Dict> lastManifestShows;  // main thread only
    const std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    // Last, so its pending requests are dropped before the fields their answers use go away.
    WebServiceClient webService;
};

}  // namespace klv
