/*
 * Finds songs and media clips on disk by bare file name and stores new clips. Names pass through
 * lookupComponent before a lookup, or are rebuilt as a slug before a save, and media paths must
 * also lie inside the media directory. The song list is fixed at construction, but each lookup
 * asks the file system afresh.
 */
#include "vault/AudioMediaFiles.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "common/Files.h"
#include "common/PathNames.h"
#include "common/UnicodeText.h"
#include "vault/SongList.h"
#include "vault/VaultNames.h"

namespace klv {
namespace {

constexpr std::array<std::string_view, 6> mediaExtensions = {"mp4", "webm", "mov", "m4v", "gif", "ogv"};

}  // namespace

AudioMediaFiles::AudioMediaFiles(std::filesystem::path webRoot, std::filesystem::path audioDir,
                                 std::filesystem::path mediaDir)
    : webRoot(std::move(webRoot)),
      audioDir(std::move(audioDir)),
      mediaDir(std::move(mediaDir)),
      songRelativeFiles_(parseSongFiles()) {}

// A configuration script that is missing or not valid UTF-8 gives an empty list, not an error.
// This runs in the constructor's initializer list and reads webRoot, so webRoot must stay declared
// before songRelativeFiles_.
std::vector<std::string> AudioMediaFiles::parseSongFiles() const {
    std::optional<std::string> script = readWholeFile(webRoot / "visuals" / "js" / "config.js");
    if (!script || !isWellFormedUtf8(*script)) return {};
    return parseSongList(*script);
}

std::optional<std::filesystem::path> AudioMediaFiles::resolveAudioURL(std::string_view fileName) const {
    std::optional<std::string_view> component = lookupComponent(fileName);
    if (!component) return std::nullopt;
    // The order decides: a file in audioDir hides one of the same name under the web root's music.
    for (const std::filesystem::path& candidate : {audioDir / *component, webRoot / "music" / *component}) {
        if (pathExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> AudioMediaFiles::resolveMediaURL(std::string_view fileName) const {
    std::optional<std::string_view> component = lookupComponent(fileName);
    if (!component || component->find("..") != std::string_view::npos) return std::nullopt;
    const std::filesystem::path candidate = (mediaDir / *component).lexically_normal();
    if (!liesInside(candidate, mediaDir)) return std::nullopt;
    std::error_code error;
    // The overload with an error code reports a missing file as false instead of throwing;
    // directories are refused as well.
    if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
    return candidate;
}

int AudioMediaFiles::cachedAudioCount() const {
    return static_cast<int>(std::count_if(songRelativeFiles_.begin(), songRelativeFiles_.end(),
                                          [this](const std::string& song) { return resolveAudioURL(song).has_value(); }));
}

std::optional<std::string> AudioMediaFiles::saveMediaClip(std::string_view filename, std::string_view data,
                                                          std::error_code* writeFailure) const {
    if (data.empty()) return std::nullopt;
    std::string extension = lowercased(pathExtension(filename));
    // "Clip.MOV" keeps "mov", while "notes.txt" or a name without extension becomes "mp4". Only
    // the name changes; the data is stored as given.
    if (std::find(mediaExtensions.begin(), mediaExtensions.end(), extension) == mediaExtensions.end()) {
        extension = "mp4";
    }
    const std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string suffix = "." + extension;
    const std::string storedName =
        storableStem(sanitizeMediaSlug(lastComponentWithoutExtension(filename), nowSeconds), suffix) + suffix;
    const std::filesystem::path destination = (mediaDir / storedName).lexically_normal();
    // This return, like the one for empty data, leaves writeFailure untouched, so a caller that
    // reads it should pass in a cleared code.
    if (!liesInside(destination, mediaDir)) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(mediaDir, error);
    if (error) {
        if (writeFailure != nullptr) *writeFailure = error;
        return std::nullopt;
    }
    if (!writeFileAtomically(destination, data, writeFailure)) return std::nullopt;
    return storedName;
}

}  // namespace klv
