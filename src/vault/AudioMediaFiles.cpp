#include <algorithm>
#include <array>
#include <chrono>

#include "common/Files.h"
#include "common/PathNames.h"
#include "common/UnicodeText.h"
#include "vault/SongList.h"
#include "vault/VararVault.h"
#include "vault/VaultNames.h"

namespace klv {
namespace {

constexpr std::array<std::string_view, 6> mediaExtensions = {"mp4", "webm", "mov", "m4v", "gif", "ogv"};

bool existsAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Whether `candidate`, normalised, lies directly or deeper inside `directory`.
bool liesInside(const std::filesystem::path& candidate, const std::filesystem::path& directory) {
    std::string base = directory.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    base += '/';
    return candidate.lexically_normal().string().starts_with(base);
}

}  // namespace

std::vector<std::string> VararVault::parseSongFiles() const {
    std::optional<std::string> script = readWholeFile(webRoot_ / "visuals" / "js" / "config.js");
    if (!script || !isWellFormedUtf8(*script)) return {};
    return parseSongList(*script);
}

std::optional<std::filesystem::path> VararVault::resolveAudioURL(std::string_view fileName) const {
    std::optional<std::string_view> component = lookupComponent(fileName);
    if (!component) return std::nullopt;
    for (const std::filesystem::path& candidate : {audioDir_ / *component, webRoot_ / "music" / *component}) {
        if (existsAt(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> VararVault::resolveMediaURL(std::string_view fileName) const {
    std::optional<std::string_view> component = lookupComponent(fileName);
    if (!component || component->find("..") != std::string_view::npos) return std::nullopt;
    const std::filesystem::path candidate = (mediaDir_ / *component).lexically_normal();
    if (!liesInside(candidate, mediaDir_)) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
    return candidate;
}

int VararVault::cachedAudioCount() const {
    int cached = 0;
    for (const std::string& song : songRelativeFiles_) {
        if (resolveAudioURL(song)) ++cached;
    }
    return cached;
}

int VararVault::totalAudioCount() const { return static_cast<int>(songRelativeFiles_.size()); }

std::optional<std::string> VararVault::saveMediaClip(std::string_view filename, std::string_view data) {
    if (data.empty()) return std::nullopt;
    std::string extension = lowercased(pathExtension(filename));
    if (std::find(mediaExtensions.begin(), mediaExtensions.end(), extension) == mediaExtensions.end()) {
        extension = "mp4";
    }
    const std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string storedName = sanitizeMediaSlug(lastComponentWithoutExtension(filename), nowSeconds) + "." +
                                   extension;
    const std::filesystem::path destination = (mediaDir_ / storedName).lexically_normal();
    if (!liesInside(destination, mediaDir_)) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(mediaDir_, error);
    if (error) return std::nullopt;
    if (!writeFileAtomically(destination, data)) return std::nullopt;
    return storedName;
}

}  // namespace klv
