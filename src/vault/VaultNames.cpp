/*
 * Turns free text into file names and file names into lookup keys. Both slug functions share one
 * pass over the lower-cased text and differ in whether '_' survives, in the fallback name and in
 * the length limit. storableStem then fits a stem and its extension into one file name.
 */
#include "vault/VaultNames.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "common/PathNames.h"
#include "common/UnicodeText.h"

namespace klv {
namespace {

constexpr std::size_t maxMediaSlugCharacters = 80;
// The longest file name of the file systems a vault lives on (NAME_MAX).
constexpr std::size_t maxFileNameBytes = 255;

// Lower-cases, replaces every scalar that is not kept with '-', then joins the
// non-empty '-'-separated pieces with single dashes.
std::string slugFrom(std::string_view text, bool keepUnderscore) {
    const std::string lower = lowercased(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    std::string slug;
    slug.reserve(lower.size());
    bool pendingDash = false;
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // Moves offset past the scalar and yields a negative value for ill-formed bytes, which
        // therefore act as a separator.
        U8_NEXT(bytes, offset, length, scalar);
        const bool kept = scalar >= 0 && scalar != '-' &&
                          ((keepUnderscore && scalar == '_') || isUnicodeAlphanumeric(static_cast<char32_t>(scalar)));
        if (!kept) {
            pendingDash = true;
            continue;
        }
        // "a--b_" becomes "a-b" for a show and "a-b_" for a media clip, where the underscore is
        // kept.
        if (pendingDash && !slug.empty()) slug += '-';
        pendingDash = false;
        slug.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return slug;
}

}  // namespace

std::string sanitizeSlug(std::string_view text) {
    std::string slug = slugFrom(text, false);
    return slug.empty() ? "klv-show" : slug;
}

std::string sanitizeMediaSlug(std::string_view text, std::int64_t nowSeconds) {
    std::string slug = slugFrom(text, true);
    if (slug.empty()) return "varar-clip-" + std::to_string(nowSeconds);
    return graphemePrefix(slug, maxMediaSlugCharacters);
}

std::string storableStem(std::string_view stem, std::string_view suffix) {
    if (stem.size() + suffix.size() <= maxFileNameBytes) return std::string(stem);
    // The min keeps the unsigned subtraction from wrapping when the suffix alone exceeds the
    // limit; room is then 0. With ".klvshow" (8 bytes) it is 247, so a 300-byte stem is cut to at
    // most 247 bytes.
    const std::size_t room = maxFileNameBytes - std::min(suffix.size(), maxFileNameBytes);
    std::string_view kept = graphemePrefixWithin(stem, room);
    while (!kept.empty() && kept.back() == '-') kept.remove_suffix(1);
    return std::string(kept);
}

// The result is a view and not a copy, so the characters behind it must outlive it.
std::optional<std::string_view> lookupComponent(std::string_view fileName) {
    std::string_view component = lastPathComponent(fileName);
    // A NUL byte would end the name early once it reaches the system as a C string, and so name a
    // different file.
    if (component.empty() || component == "." || component == ".." ||
        component.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return component;
}

}  // namespace klv
