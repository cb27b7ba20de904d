/*
 * Fetches the songs that have no local copy and reports once when all requests have ended. A first
 * pass collects the address and destination of each missing song; a second starts the downloads,
 * whose callbacks share one heap-allocated state. The callbacks run on the main thread, so the
 * counters need no lock, and the one that brings finished up to started calls the completion.
 */
#include "vault/AudioMediaFiles.h"
#include "vault/ProductService.h"
#include "vault/VaultSettings.h"
#include "vault/VaultNames.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

struct AudioDownload {
    std::string address;
    std::filesystem::path destination;
};

// Progress of one sync; touched only on the main thread.
struct AudioSyncState {
    int finished = 0;
    int started = 0;
    int total = 0;
    std::string writeFailure;
    std::function<void(int available, int total, std::string writeFailure)> completion;
    std::function<void(int done, int total)> progress;
};

}  // namespace

void ProductService::syncMissingAudio(std::function<void(int available, int total, std::string writeFailure)> completion,
                                      std::function<void(int done, int total)> progress) {
    const std::vector<std::string>& songs = audioMedia.songRelativeFiles();
    const int total = audioMedia.totalAudioCount();

    std::vector<AudioDownload> downloads;
    // Offline, the list stays empty and the sync ends through the same path as when nothing is
    // missing.
    if (!settings.offlineMode()) {
        for (const std::string& song : songs) {
            if (audioMedia.resolveAudioURL(song)) continue;
            std::optional<std::string> address = serviceAddress(productionBase, song);
            // Stored under its last path component, the name the audio lookup finds.
            const std::optional<std::string_view> fileName = lookupComponent(song);
            // A song skipped here is not in started but still counts in total.
            if (!address || !fileName) continue;
            downloads.push_back({std::move(*address), audioDir / *fileName});
        }
    }
    // Posted rather than called directly, so the caller never sees its completion run before this
    // function returns.
    if (downloads.empty()) {
        onMainThread([this, total, completion = std::move(completion)] {
            completion(audioMedia.cachedAudioCount(), total, std::string());
        });
        return;
    }

    auto state = std::make_shared<AudioSyncState>();
    // Set before the first request, since callbacks compare against it. With 12 songs and 9 local,
    // started is 3 and total 12: progress gets (1, 3) to (3, 3).
    state->started = static_cast<int>(downloads.size());
    state->total = total;
    state->completion = std::move(completion);
    state->progress = std::move(progress);
    for (AudioDownload& download : downloads) {
        // Copied before destination is moved into the call below.
        std::string fileName = download.destination.filename().string();
        webService.download(std::move(download.address), timeouts.audio, bodyLimits.audio,
                            std::move(download.destination),
                            [this, state, fileName = std::move(fileName)](std::error_code writeFailure) {
                                // A failed write leaves the song missing, and the sync says why.
                                if (writeFailure && state->writeFailure.empty()) {
                                    state->writeFailure =
                                        "Could not store " + fileName + " in the vault: " + writeFailure.message();
                                }
                                // Failed downloads count too; otherwise the completion would never
                                // run.
                                ++state->finished;
                                if (state->progress) state->progress(state->finished, state->started);
                                if (state->finished == state->started) {
                                    state->completion(audioMedia.cachedAudioCount(), state->total,
                                                      state->writeFailure);
                                }
                            });
    }
}

}  // namespace klv
