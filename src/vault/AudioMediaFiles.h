#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace klv {

// The console's songs and the vault's audio and media files. The song list is
// read from the web root's configuration script at construction and never
// changes afterwards, so lookups are safe from any thread.
class AudioMediaFiles {
public:
    AudioMediaFiles(std::filesystem::path webRoot, std::filesystem::path audioDir, std::filesystem::path mediaDir);
    AudioMediaFiles(const AudioMediaFiles&) = delete;
    AudioMediaFiles& operator=(const AudioMediaFiles&) = delete;

    // Web-root-relative paths ("music/...") of the console's songs.
    const std::vector<std::string>& songRelativeFiles() const { return songRelativeFiles_; }
    // The vault's audio file of that base name, else the web root's music.
    std::optional<std::filesystem::path> resolveAudioURL(std::string_view fileName) const;
    // A regular file of that base name in the media directory only.
    std::optional<std::filesystem::path> resolveMediaURL(std::string_view fileName) const;
    // Songs that resolve to a local file, and all songs.
    int cachedAudioCount() const;
    int totalAudioCount() const { return static_cast<int>(songRelativeFiles_.size()); }
    // Stores a clip as <slug>.<extension> in Media and returns that name;
    // nothing for empty data or a failed write, and then `writeFailure`, when
    // given, says why the write failed.
    std::optional<std::string> saveMediaClip(std::string_view filename, std::string_view data,
                                             std::error_code* writeFailure = nullptr) const;

private:
    std::vector<std::string> parseSongFiles() const;

    const std::filesystem::path webRoot;
    const std::filesystem::path audioDir;
    const std::filesystem::path mediaDir;
    const std::vector<std::string> songRelativeFiles_;
};

}  // namespace klv
