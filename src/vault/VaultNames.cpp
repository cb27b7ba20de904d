#include "vault/VaultNames.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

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
        U8_NEXT(bytes, offset, length, scalar);
        const bool kept = scalar >= 0 && scalar != '-' &&
                          ((keepUnderscore && scalar == '_') || isUnicodeAlphanumeric(static_cast<char32_t>(scalar)));
        if (!kept) {
            pendingDash = true;
            continue;
        }
        if (pendingDash && !slug.empty()) slug += '-';
        pendingDash = false;
        slug.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return slug;
}

// The start of the UTF-8 character that holds byte `offset` of `text`.
std::size_t characterStart(std::string_view text, std::size_t offset) {
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

// The last grapheme cluster boundary of well-formed UTF-8 `text` at or
// before byte `limit` (< its size); 0 when the first cluster is longer.
std::size_t lastGraphemeBoundary(std::string_view text, std::size_t limit) {
    // ICU moves an offset inside a character to that character's start before
    // looking back from it, which would skip the boundary there.
    const auto start = static_cast<std::int32_t>(characterStart(text, limit));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::int32_t boundary = 0;
    if (U_SUCCESS(status)) {
        iterator->setText(utext, status);
        if (U_SUCCESS(status)) boundary = iterator->isBoundary(start) ? start : iterator->preceding(start);
    }
    utext_close(utext);
    return boundary > 0 ? static_cast<std::size_t>(boundary) : 0;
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
    const std::size_t room = maxFileNameBytes - std::min(suffix.size(), maxFileNameBytes);
    std::size_t cut = lastGraphemeBoundary(stem, room);
    if (cut == 0) cut = characterStart(stem, room);
    while (cut > 0 && stem[cut - 1] == '-') --cut;
    return std::string(stem.substr(0, cut));
}

std::optional<std::string_view> lookupComponent(std::string_view fileName) {
    std::string_view component = lastPathComponent(fileName);
    if (component.empty() || component == "." || component == ".." ||
        component.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return component;
}

}  // namespace klv
