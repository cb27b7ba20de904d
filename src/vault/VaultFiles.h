#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace klv {

// The vault as the local stage server sees it: file lookups by name and the
// figures of the health report. Every method is safe from any thread.
class VaultFiles {
public:
    virtual ~VaultFiles() = default;

    // The vault's show of that base name, else the web root's, else nothing.
    virtual std::optional<std::filesystem::path> resolveShowURL(std::string_view fileName) const = 0;
    // The vault's audio file of that base name, else the web root's music.
    virtual std::optional<std::filesystem::path> resolveAudioURL(std::string_view fileName) const = 0;
    // A regular file of that base name in the media directory only.
    virtual std::optional<std::filesystem::path> resolveMediaURL(std::string_view fileName) const = 0;

    virtual bool offlineMode() const = 0;
    virtual int vaultShowCount() const = 0;
    virtual int cachedAudioCount() const = 0;
    virtual int totalAudioCount() const = 0;
};

}  // namespace klv
