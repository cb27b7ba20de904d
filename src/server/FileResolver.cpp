/*
 * Turns request paths into file paths for two kinds of request. Local ones are routed by prefix to
 * the vault or the web root, while LAN ones must first match a fixed table. Web root results from
 * both pass the same containment check.
 */
#include "server/FileResolver.h"

#include <array>
#include <utility>

#include "common/Files.h"
#include "vault/VaultFiles.h"

namespace klv {
namespace {

constexpr std::string_view indexPage = "visuals.html";
constexpr std::string_view musicPrefix = "music/";
constexpr std::string_view showsPrefix = "visuals/shows/";

// Keys are compared whole and with case, leading slash included, so "/Remote" finds nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> lanRemoteFiles{{
    {"/", "visuals/remote.html"},
    {"/remote", "visuals/remote.html"},
    {"/remote/", "visuals/remote.html"},
    {"/visuals/remote.html", "visuals/remote.html"},
    {"/visuals/js/remote.js", "visuals/js/remote.js"},
    {"/js/remote.js", "visuals/js/remote.js"},
    {"/img/zendal-logo.webp", "img/zendal-logo.webp"},
}};

std::filesystem::path absolutePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace

// Absolute, so that a root such as "." still prefixes its normalised files.
FileResolver::FileResolver(std::filesystem::path webRoot, const VaultFiles& vault)
    : webRoot(absolutePath(webRoot)), vault(vault) {}

std::optional<std::filesystem::path> FileResolver::resolveLocalFile(std::string_view requestPath) const {
    while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
    if (requestPath.empty()) requestPath = indexPage;
    // Runs before the prefixes are tried, so the vault is never handed such a path; a name like
    // "a..b" is refused too.
    if (requestPath.find("..") != std::string_view::npos) return std::nullopt;
    if (requestPath.starts_with(musicPrefix)) return vault.resolveAudioURL(requestPath.substr(musicPrefix.size()));
    if (requestPath.starts_with(showsPrefix)) return vault.resolveShowURL(requestPath.substr(showsPrefix.size()));
    return resolveBundledAsset(requestPath);
}

// The leading slash is dropped by relative_path(), because joining an absolute path would replace
// the web root.
std::optional<std::filesystem::path> FileResolver::resolveBundledAsset(std::string_view relativePath) const {
    // A null character would end the name early when the file is opened.
    if (relativePath.find('\0') != std::string_view::npos) return std::nullopt;
    // Normalising resolves "." and ".." lexically; symbolic links are followed
    // only when the file is opened.
    std::filesystem::path candidate = (webRoot / std::filesystem::path(relativePath).relative_path()).lexically_normal();
    // Checked after normalising, because "../a" under /srv/web becomes /srv/a.
    if (!liesInside(candidate, webRoot)) return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> FileResolver::resolveLanRemoteFile(std::string_view requestPath) const {
    for (const auto& [path, file] : lanRemoteFiles) {
        if (path == requestPath) return resolveBundledAsset(file);
    }
    return std::nullopt;
}

}  // namespace klv
