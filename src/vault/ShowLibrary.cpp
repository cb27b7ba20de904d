/*
 * Keeps shows as files in showsDir, lists them, finds them by name and fills gaps from the web
 * root's bundled shows. Both public saves go through store, which takes the slug from the JSON
 * itself and, under writeMutex, writes the file and records the write's number for that slug. A
 * slow operation takes writeStamp when it begins and passes it back with its save, which then
 * gives way to any later write of the same show. Reads take no lock.
 */
#include "vault/ShowLibrary.h"

#include <algorithm>

#include "common/Files.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "common/PathNames.h"
#include "common/UnicodeText.h"
#include "vault/VaultNames.h"

namespace klv {
namespace {

constexpr std::string_view showExtension = "klvshow";

// The extension is compared in lower case, so "Tour.KLVSHOW" counts as a show too.
bool isShowFileName(std::string_view name) { return lowercased(pathExtension(name)) == showExtension; }

// The names of a directory's entries (hidden ones included); empty when it
// cannot be listed.
std::vector<std::string> entryNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator iterator(directory, error);
    // The error_code overloads report failure without throwing. An error midway ends the loop, and
    // the names gathered so far are returned.
    for (const std::filesystem::directory_iterator end; !error && iterator != end; iterator.increment(error)) {
        names.push_back(iterator->path().filename().string());
    }
    return names;
}

// The object a show's or a manifest's text holds, else null. One nested
// deeper than any real show is refused whole rather than cut short.
Dict parsedObject(std::string_view text) {
    bool tooDeep = false;
    Dict parsed = parseBoundedJson(text, &tooDeep);
    if (tooDeep || !parsed.is_object()) return Dict();
    return parsed;
}

}  // namespace

std::optional<std::vector<Dict>> manifestShows(std::string_view manifestText) {
    const Dict manifest = parsedObject(manifestText);
    const Dict* shows = member(manifest, "shows");
    if (shows == nullptr || !shows->is_array()) return std::nullopt;
    // One entry that is not an object rejects the whole list. An empty array passes and gives an
    // empty list, which callers can tell from no list at all.
    if (!std::all_of(shows->begin(), shows->end(), [](const Dict& entry) { return entry.is_object(); })) {
        return std::nullopt;
    }
    return std::vector<Dict>(shows->begin(), shows->end());
}

// The webRoot parameter has been moved from by the time bundledShowsDir is built, so the path is
// taken from the member, which is declared and therefore initialized earlier.
ShowLibrary::ShowLibrary(std::filesystem::path webRoot, std::filesystem::path showsDir)
    : webRoot(std::move(webRoot)), showsDir(std::move(showsDir)), bundledShowsDir(this->webRoot / "visuals" / "shows") {
    seedBundledShows();
}

std::vector<Dict> ShowLibrary::listVaultShows() const {
    struct Entry {
        std::string sortKey;
        std::string name;
    };
    std::vector<Entry> entries;
    for (std::string& name : entryNames(showsDir)) {
        // Composed names serve for sorting only; the name as the directory gives it is kept,
        // because the file is opened by it.
        std::string sortKey = canonicallyComposed(name);
        entries.push_back({std::move(sortKey), std::move(name)});
    }
    // UTF-8 byte order is Unicode scalar order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });

    std::vector<Dict> shows;
    for (const Entry& entry : entries) {
        if (!isShowFileName(entry.name)) continue;
        std::optional<std::string> text = readWholeFile(showsDir / entry.name);
        if (!text) continue;
        Dict show = parsedObject(*text);
        if (show.is_object()) shows.push_back(std::move(show));
    }
    return shows;
}

std::optional<std::string> ShowLibrary::saveVaultShow(std::string_view jsonString,
                                                      std::error_code* writeFailure) const {
    return store(jsonString, std::nullopt, writeFailure);
}

ShowLibrary::WriteStamp ShowLibrary::writeStamp() const {
    std::lock_guard lock(writeMutex);
    return writeCount;
}

std::optional<std::string> ShowLibrary::saveVaultShowUnlessWrittenSince(std::string_view jsonString,
                                                                       WriteStamp since) const {
    return store(jsonString, since, nullptr);
}

std::optional<std::string> ShowLibrary::store(std::string_view jsonString,
                                              std::optional<WriteStamp> unlessWrittenSince,
                                              std::error_code* writeFailure) const {
    Dict show = parsedObject(jsonString);
    if (!show.is_object()) return std::nullopt;
    std::string name = "klv-show";
    // The first key that holds a string wins: {"id":7,"projectName":"Tour"} is named from "Tour".
    // Shows with none of the three share the name "klv-show" and so replace one another.
    for (const char* key : {"id", "projectId", "projectName"}) {
        auto found = show.find(key);
        if (found != show.end() && found->is_string()) {
            name = found->get<std::string>();
            break;
        }
    }
    const std::string slug = storableStem(sanitizeSlug(name), std::string(".") + std::string(showExtension));
    // Held across the write, so two writes of one show land in the order
    // they were made.
    std::lock_guard lock(writeMutex);
    if (unlessWrittenSince) {
        const auto last = lastWriteOf.find(slug);
        // If a pull starts at count 5 and the user then saves this show as write 6, 6 > 5 keeps
        // the user's file. A write numbered 5 was made before the stamp was taken and may be
        // replaced. Writes of other shows raise the count but not this slug's entry.
        if (last != lastWriteOf.end() && last->second > *unlessWrittenSince) return slug;
    }
    if (!writeFileAtomically(showsDir / (slug + "." + std::string(showExtension)), jsonString, writeFailure)) {
        return std::nullopt;
    }
    // Reached only after a successful write, so a failed one does not make the show look newer.
    // Numbers start at 1, above the stamp 0 of a library that has written nothing.
    lastWriteOf[slug] = ++writeCount;
    return slug;
}

int ShowLibrary::vaultShowCount() const {
    std::vector<std::string> names = entryNames(showsDir);
    return static_cast<int>(std::count_if(names.begin(), names.end(), isShowFileName));
}

std::optional<std::filesystem::path> ShowLibrary::resolveShowURL(std::string_view fileName) const {
    std::optional<std::string_view> component = lookupComponent(fileName);
    if (!component) return std::nullopt;
    // The order gives the vault's copy precedence. Only existence is tested here; callers must
    // expect that reading the file can fail.
    for (const std::filesystem::path& candidate : {showsDir / *component, bundledShowsDir / *component}) {
        if (pathExists(candidate)) return candidate;
    }
    return std::nullopt;
}

// Copies under the bundled file name without going through store, so these writes are not counted.
// It runs in the constructor, before anyone can take a stamp.
void ShowLibrary::seedBundledShows() const {
    for (const std::string& name : entryNames(bundledShowsDir)) {
        if (!isShowFileName(name)) continue;
        const std::filesystem::path target = showsDir / name;
        // The user's own version of a show always wins over the bundled one.
        if (pathExists(target)) continue;
        // A file that cannot be read is passed over; its target stays missing, so the next
        // construction tries again.
        if (std::optional<std::string> bytes = readWholeFile(bundledShowsDir / name)) {
            writeFileAtomically(target, *bytes);
        }
    }
}

std::vector<Dict> ShowLibrary::localBundledManifestShows() const {
    std::optional<std::string> text = readWholeFile(bundledShowsDir / "manifest.json");
    if (!text) return {};
    // A manifest that is refused looks the same to the caller as a missing one: an empty list.
    return manifestShows(*text).value_or(std::vector<Dict>{});
}

}  // namespace klv
