#include "server/FileResolver.h"

#include <array>
#include <utility>

#include "vault/VararVault.h"

namespace klv {
namespace {

constexpr std::string_view indexPage = "visuals.html";
constexpr std::string_view musicPrefix = "music/";
constexpr std::string_view showsPrefix = "visuals/shows/";

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> lanRemoteFiles{{
    {"/", "visuals/remote.html"},
    {"/remote", "visuals/remote.html"},
    {"/remote/", "visuals/remote.html"},
    {"/visuals/remote.html", "visuals/remote.html"},
    {"/visuals/js/remote.js", "visuals/js/remote.js"},
    {"/js/remote.js", "visuals/js/remote.js"},
    {"/img/zendal-logo.webp", "img/zendal-logo.webp"},
}};

std::string directoryPrefix(const std::filesystem::path& directory) {
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.back() != '/') text += '/';
    return text;
}

std::filesystem::path absolutePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace

// Absolute, so that a root such as "." still prefixes its normalised files.
FileResolver::FileResolver(std::filesystem::path webRoot, const VararVault& vault)
    : webRoot(absolutePath(webRoot)), standardRoot(directoryPrefix(this->webRoot)), vault(vault) {}

std::optional<std::filesystem::path> FileResolver::resolveLocalFile(std::string_view requestPath) const {
    while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
    if (requestPath.empty()) requestPath = indexPage;
    if (requestPath.find("..") != std::string_view::npos) return std::nullopt;
    if (requestPath.starts_with(musicPrefix)) return vault.resolveAudioURL(requestPath.substr(musicPrefix.size()));
    if (requestPath.starts_with(showsPrefix)) return vault.resolveShowURL(requestPath.substr(showsPrefix.size()));
    return resolveBundledAsset(requestPath);
}

std::optional<std::filesystem::path> FileResolver::resolveBundledAsset(std::string_view relativePath) const {
    if (relativePath.find('\0') != std::string_view::npos) return std::nullopt;
    // Normalising resolves "." and ".." lexically; symbolic links are followed
    // only when the file is opened.
    std::filesystem::path candidate = (webRoot / std::filesystem::path(relativePath).relative_path()).lexically_normal();
    if (!candidate.string().starts_with(standardRoot)) return std::nullopt;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(candidate, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> FileResolver::resolveLanRemoteFile(std::string_view requestPath) const {
    for (const auto& [path, file] : lanRemoteFiles) {
        if (path == requestPath) return resolveBundledAsset(file);
    }
    return std::nullopt;
}

}  // namespace klv
