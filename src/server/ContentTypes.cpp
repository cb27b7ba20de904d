/*
 * Picks the Content-Type of a served file by scanning a small table for its lowercased extension.
 */
#include "server/ContentTypes.h"

#include <array>
#include <utility>

#include "common/PathNames.h"
#include "common/UnicodeText.h"

namespace klv {
namespace {

// Keys must be lowercase, or the lowercased extension can never equal them. The array size must
// match the list: a larger one leaves pairs with an empty key and type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> contentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"klvshow", "application/json; charset=utf-8"},
    {"webmanifest", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"ogv", "video/ogg"},
}};
constexpr std::string_view unknownType = "application/octet-stream";

}  // namespace

std::string_view contentTypeForFile(std::string_view fileName) {
    const std::string extension = lowercased(pathExtension(fileName));
    for (const auto& [known, type] : contentTypes) {
        // The returned view refers to a string literal, so it outlives the local extension string.
        if (known == extension) return type;
    }
    return unknownType;
}

}  // namespace klv
