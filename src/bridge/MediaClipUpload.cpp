/*
 * Reads an uploaded media clip from request parameters, decodes its Base64 text and builds the URL
 * path of the stored clip. Decoding first strips a data URL prefix, then filters characters while
 * counting padding, and finally hands a completed text to GLib.
 */
#include "bridge/MediaClipUpload.h"

#include <glib.h>

#include "common/LenientValues.h"

namespace klv {
namespace {

// The first candidate that is a string wins, even an empty one; a value of another type counts as
// missing.
std::string firstString(const Dict& params, const char* key, const char* alternative, const char* fallback) {
    for (const char* candidate : {key, alternative}) {
        const Dict* value = member(params, candidate);
        if (value != nullptr && value->is_string()) return value->get<std::string>();
    }
    return fallback;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

MediaClipUpload readMediaClipUpload(const Dict& params) {
    return {firstString(params, "filename", "name", "varar-loop.mp4"), firstString(params, "dataBase64", "data", "")};
}

std::optional<std::string> decodeMediaClipData(const std::string& text) {
    std::string_view payload = text;
    if (std::size_t comma = payload.find(','); comma != std::string_view::npos) {
        // "data:video/mp4;base64,AAAA" leaves "AAAA". Without "base64" before the comma nothing is
        // cut, and the comma is skipped like other foreign characters.
        if (payload.substr(0, comma).find("base64") != std::string_view::npos) payload.remove_prefix(comma + 1);
    }
    std::string alphabet;
    alphabet.reserve(payload.size());
    std::size_t padding = 0;
    for (char c : payload) {
        if (c == '=') {
            ++padding;
        } else if (isBase64Character(c)) {
            // Padding only ends the text; data after it would decode into other bytes.
            if (padding > 0) return std::nullopt;
            alphabet += c;
        }
    }
    // Four characters carry three bytes; a single leftover character carries none.
    if (alphabet.size() % 4 == 1 || padding > 2) return std::nullopt;
    // Padding may be left out, but if present it must complete the group: "QUI" and "QUI=" both
    // decode to "AB", while "QUI==" is refused because 3 + 2 is not a multiple of 4.
    if (padding > 0 && (alphabet.size() + padding) % 4 != 0) return std::nullopt;
    while (alphabet.size() % 4 != 0) alphabet += '=';
    gsize length = 0;
    guchar* decoded = g_base64_decode(alphabet.c_str(), &length);
    // Built with the explicit length because clip bytes may contain zeros; the GLib buffer is then
    // freed here.
    std::string bytes(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return bytes;
}

std::string mediaClipPath(const std::string& storedName) {
    // Slashes stay as they are and a space becomes %20, so "a b.mp4" gives
    // "/__klv_media/a%20b.mp4".
    gchar* escaped = g_uri_escape_string(storedName.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE);
    std::string path = "/__klv_media/" + std::string(escaped != nullptr ? escaped : storedName.c_str());
    g_free(escaped);
    return path;
}

}  // namespace klv
