#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Dict.h"

namespace klv {

// The vault's shows. A show is one JSON object in Shows/<slug>.klvshow,
// stored byte for byte as the page sent it. Construction copies the web
// root's bundled shows into a vault that lacks them. Safe from any thread:
// writes are made one at a time, and each show remembers when it was last
// written, so a download that finishes late can leave a newer save alone.
class ShowLibrary {
public:
    // Counts the writes made through the library.
    using WriteStamp = std::uint64_t;

    ShowLibrary(std::filesystem::path webRoot, std::filesystem::path showsDir);
    ShowLibrary(const ShowLibrary&) = delete;
    ShowLibrary& operator=(const ShowLibrary&) = delete;

    // The vault's show documents in file-name order; unreadable files skipped.
    std::vector<Dict> listVaultShows() const;
    // Stores a show under the slug of its "id", "projectId" or "projectName"
    // and returns the slug; nothing when the text is not a JSON object or the
    // write fails, and then `writeFailure`, when given, says why the write failed.
    std::optional<std::string> saveVaultShow(std::string_view jsonString, std::error_code* writeFailure = nullptr) const;
    // Where the write count stands now; taken when an operation that will
    // store a show later begins.
    WriteStamp writeStamp() const;
    // Stores like saveVaultShow unless that show was written through the
    // library after `since`: the newer version stays and its slug is returned.
    std::optional<std::string> saveVaultShowUnlessWrittenSince(std::string_view jsonString, WriteStamp since) const;
    // Show files in the vault, neither read nor validated.
    int vaultShowCount() const;
    // The vault's show of that base name, else the web root's, else nothing.
    std::optional<std::filesystem::path> resolveShowURL(std::string_view fileName) const;
    // The show entries of the web root's manifest; empty unless "shows" is an
    // array of objects only.
    std::vector<Dict> localBundledManifestShows() const;

private:
    void seedBundledShows() const;
    std::optional<std::string> store(std::string_view jsonString, std::optional<WriteStamp> unlessWrittenSince,
                                     std::error_code* writeFailure) const;

    const std::filesystem::path webRoot;
    const std::filesystem::path showsDir;
    const std::filesystem::path bundledShowsDir;
    mutable std::mutex writeMutex;
    mutable WriteStamp writeCount = 0;                       // guarded by writeMutex
    mutable std::map<std::string, WriteStamp> lastWriteOf;   // slug to its last write; guarded by writeMutex
};

// The "shows" of a show manifest's text: its entries when "shows" is an array
// of objects only, else nothing (a string among the objects included).
std::optional<std::vector<Dict>> manifestShows(std::string_view manifestText);

}  // namespace klv
