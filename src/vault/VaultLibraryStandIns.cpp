/*
 * Implements show saving, file lookups and song counting for VararVault directly on the vault's
 * directories and the web root. A lookup reduces the given name to its last component and prefers
 * the vault's file to the web root's. Saving parses the JSON only to find a name, which
 * sanitizeSlug turns into the file name. The audio counts run over songRelativeFiles_, and
 * parseSongFiles reads paths of that kind from the console's script.
 */
#include <algorithm>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <regex>

#include "common/Files.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// Trailing slashes go first, so "shows/a/" gives "a", while "/" alone gives an empty name, which
// the lookups turn into no result.
std::string lastComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The order of the arguments is the priority. A path whose check fails with an error counts as
// absent.
std::optional<std::filesystem::path> firstExisting(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::exists(a, error)) return a;
    if (std::filesystem::exists(b, error)) return b;
    return std::nullopt;
}

}  // namespace

std::string VararVault::sanitizeSlug(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the slug independent of the user's language; under Turkish rules "I"
    // would lower-case to a dotless letter and give another file name.
    lower.toLower(icu::Locale::getRoot());
    std::string slug;
    bool pendingDash = false;
    // Steps by whole code points, so a character stored as a surrogate pair is read once and not
    // as two halves.
    for (int32_t index = 0; index < lower.length(); index = lower.moveIndex32(index, 1)) {
        const UChar32 c = lower.char32At(index);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) {
            pendingDash = true;
            continue;
        }
        // The dash is written only when another kept character follows, so runs collapse and
        // neither end gets one: " Demo -- 2!" becomes "demo-2".
        if (pendingDash && !slug.empty()) slug += '-';
        pendingDash = false;
        icu::UnicodeString(c).toUTF8String(slug);
    }
    return slug.empty() ? "klv-show" : slug;
}

std::optional<std::string> VararVault::saveVaultShow(std::string_view jsonString) {
    const Dict show = Dict::parse(jsonString, nullptr, false);
    if (!show.is_object()) return std::nullopt;
    std::string name = "klv-show";
    // The first key that holds a string wins and other types are passed over: {"id": 7,
    // "projectId": "Demo One"} is saved as demo-one.klvshow. Shows whose names give the same slug
    // share one file.
    for (const char* key : {"id", "projectId", "projectName"}) {
        if (auto value = show.find(key); value != show.end() && value->is_string()) {
            name = value->get<std::string>();
            break;
        }
    }
    const std::string slug = sanitizeSlug(name);
    // Writes the caller's text and not a dump of the parsed value, so formatting and key order
    // survive.
    if (!writeFileAtomically(showsDir_ / (slug + ".klvshow"), jsonString)) return std::nullopt;
    return slug;
}

std::optional<std::filesystem::path> VararVault::resolveShowURL(std::string_view fileName) const {
    const std::string name = lastComponent(fileName);
    if (name.empty()) return std::nullopt;
    return firstExisting(showsDir_ / name, webRoot_ / "visuals/shows" / name);
}

std::vector<Dict> VararVault::localBundledManifestShows() const {
    const std::optional<std::string> text = readWholeFile(webRoot_ / showManifestPath);
    if (!text) return {};
    const Dict manifest = Dict::parse(*text, nullptr, false);
    // The contains check has to come before the subscript: on a const object, operator[] requires
    // the key to exist.
    if (!manifest.is_object() || !manifest.contains("shows") || !manifest["shows"].is_array()) return {};
    std::vector<Dict> shows;
    for (const Dict& entry : manifest["shows"]) {
        // One entry that is not an object discards the whole list, including the entries already
        // collected.
        if (!entry.is_object()) return {};
        shows.push_back(entry);
    }
    return shows;
}

std::optional<std::filesystem::path> VararVault::resolveAudioURL(std::string_view fileName) const {
    const std::string name = lastComponent(fileName);
    if (name.empty()) return std::nullopt;
    return firstExisting(audioDir_ / name, webRoot_ / "music" / name);
}

int VararVault::cachedAudioCount() const {
    int count = 0;
    // Each call checks the disk again for each song. "music/a.mp3" is looked up as "a.mp3", and a
    // hit in the web root's music counts as well as one in the audio directory.
    for (const std::string& song : songRelativeFiles_) count += resolveAudioURL(song) ? 1 : 0;
    return count;
}

int VararVault::totalAudioCount() const { return static_cast<int>(songRelativeFiles_.size()); }

std::vector<std::string> VararVault::parseSongFiles() const {
    std::vector<std::string> songs;
    const std::optional<std::string> text = readWholeFile(webRoot_ / "visuals/js/config.js");
    if (!text) return songs;
    static const std::regex pattern(R"(file:\s*['"](music/[^'"]+)['"])");
    // The iterator points into *text, which must stay alive and unchanged during the loop. Group 1
    // is the path without its quotes.
    for (auto match = std::sregex_iterator(text->begin(), text->end(), pattern); match != std::sregex_iterator(); ++match) {
        std::string song = (*match)[1].str();
        if (std::find(songs.begin(), songs.end(), song) == songs.end()) songs.push_back(std::move(song));
    }
    return songs;
}

}  // namespace klv
