#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace klv {

class VaultFiles;

// Maps request paths to files: the web root's files, the vault's shows and
// audio for the loopback listener, and the stage remote's three files for the
// LAN listener. Reads only fields fixed at construction; safe from any thread.
class FileResolver {
public:
    FileResolver(std::filesystem::path webRoot, const VaultFiles& vault);

    // The loopback listener's general lookup: "music/" goes to the vault's
    // audio, "visuals/shows/" to its shows, the rest to the web root; "/" is
    // the index page. A path containing ".." anywhere yields nothing.
    std::optional<std::filesystem::path> resolveLocalFile(std::string_view requestPath) const;
    // The file under the web root that the path names; whether it exists
    // and is a regular file is found when it is opened.
    std::optional<std::filesystem::path> resolveBundledAsset(std::string_view relativePath) const;
    // The LAN listener's allow-list.
    std::optional<std::filesystem::path> resolveLanRemoteFile(std::string_view requestPath) const;

private:
    const std::filesystem::path webRoot;
    const VaultFiles& vault;
};

}  // namespace klv
