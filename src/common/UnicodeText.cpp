/*
 * Implements the text rules on top of ICU, with plain byte loops for case mapping of pure ASCII.
 * Case mapping, grapheme counting and prefixing, and composition first pass their input through
 * wellFormed and return new strings. Trimming and graphemePrefixWithin instead return views into
 * the caller's text, which must outlive them. The grapheme functions share two helpers, one
 * walking forward by clusters and one looking back from a byte offset.
 */
#include "common/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace klv {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Replaces ill-formed sequences by U+FFFD so every ICU call below sees UTF-8.
std::string wellFormed(std::string_view text) {
    // The result can be longer than the input, since one bad byte becomes three: "a\xFFb" grows
    // from 3 bytes to 5. Byte offsets into the result therefore do not fit the original text.
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // U8_NEXT moves offset past what it read even when the sequence is ill-formed, setting
        // scalar negative, so the loop always advances.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            result += "\xEF\xBF\xBD";
        } else {
            result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
    }
    return result;
}

std::string mapCase(std::string_view text, bool toUpper) {
    std::string input = wellFormed(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<std::int32_t>(input.size()));
    icu::StringPiece piece(input.data(), static_cast<std::int32_t>(input.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no language-specific rules such as Turkish dotless i.
    if (toUpper) {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    }
    // After a failure the result may hold only part of the text, so the repaired input is returned
    // with its case unchanged.
    return U_SUCCESS(status) ? result : input;
}

// Walks the grapheme cluster boundaries of `text`; returns the byte offset of
// the boundary after `limit` clusters (or the end) and the number counted.
std::pair<std::size_t, std::size_t> walkGraphemes(std::string_view text, std::size_t limit) {
    // For "e", a combining acute accent and "x" (4 bytes) the boundaries are 3 and 4: a limit of 1
    // returns {3, 1}, a limit of 5 returns {4, 2}.
    if (text.empty()) return {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                                                             status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // One check covers both calls above, because ICU functions do nothing when handed a status
    // that already holds a failure.
    if (U_FAILURE(status)) {
        utext_close(utext);
        // Without an iterator the whole text is kept and each byte counts as one cluster.
        return {text.size(), text.size()};
    }
    iterator->setText(utext, status);
    std::size_t counted = 0;
    std::size_t offset = 0;
    for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE && counted < limit;
         boundary = iterator->next()) {
        ++counted;
        offset = static_cast<std::size_t>(boundary);
    }
    utext_close(utext);
    return {offset, counted};
}

// The last grapheme cluster boundary of well-formed UTF-8 `text` at or
// before byte `limit` (< its size); 0 when the first cluster is longer.
std::size_t lastGraphemeBoundary(std::string_view text, std::size_t limit) {
    // ICU moves an offset inside a character to that character's start before
    // looking back from it, which would skip the boundary there.
    const auto start = static_cast<std::int32_t>(utf8CharacterStart(text, limit));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::int32_t boundary = 0;
    if (U_SUCCESS(status)) {
        iterator->setText(utext, status);
        // With "ab" and a two-byte character at bytes 2 and 3, a limit of 3 gives start 2. That is
        // a boundary and is returned as it is; preceding(2) would give 1, since it looks strictly
        // before its argument.
        if (U_SUCCESS(status)) boundary = iterator->isBoundary(start) ? start : iterator->preceding(start);
    }
    utext_close(utext);
    // DONE is negative and so becomes 0 here too.
    return boundary > 0 ? static_cast<std::size_t>(boundary) : 0;
}

}  // namespace

bool isWellFormedUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

std::string lowercased(std::string_view text) {
    // ASCII is well-formed and maps byte for byte, so this path needs neither the repair nor ICU.
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    return mapCase(text, false);
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return result;
    }
    return mapCase(text, true);
}

bool isUnicodeAlphanumeric(char32_t scalar) {
    // U_GET_GC_MASK yields a single bit for the code point's category, so one AND tests all three
    // groups. An Arabic digit passes; the underscore, a connector punctuation mark, does not.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, length, scalar);
        // An ill-formed byte counts as text and stops the trimming, so it stays in the result.
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 scalar = 0;
        // U8_PREV takes start as its lower bound, so the backward scan stays out of the part
        // already trimmed. For text that is all white space start equals length, this loop does
        // not run and the result is empty.
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t graphemeCount(std::string_view text) {
    std::string input = wellFormed(text);
    // A cluster takes at least one byte, so the byte count is a limit that cannot cut the walk
    // short.
    return walkGraphemes(input, input.size()).second;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::string input = wellFormed(text);
    // A count beyond the number of clusters keeps the whole repaired text, and a count of 0 gives
    // an empty string.
    input.resize(walkGraphemes(input, count).first);
    return input;
}

std::string_view graphemePrefixWithin(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = lastGraphemeBoundary(text, maxBytes);
    // The first cluster alone exceeds maxBytes, so the cut falls inside it but still between
    // characters. The result can be empty: a three-byte character with maxBytes 2 moves the cut
    // back to 0.
    if (cut == 0) cut = utf8CharacterStart(text, maxBytes);
    return text.substr(0, cut);
}

// Steps back over continuation bytes, those of the form 10xxxxxx. An offset above 0 must be less
// than the size of the text, because the byte at the offset itself is read.
std::size_t utf8CharacterStart(std::string_view text, std::size_t offset) {
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

std::string canonicallyComposed(std::string_view text) {
    std::string input = wellFormed(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // The NFC instance belongs to ICU and must not be deleted.
    if (U_FAILURE(status)) return input;
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<std::int32_t>(input.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(input.data(), static_cast<std::int32_t>(input.size())), sink, nullptr,
                       status);
    return U_SUCCESS(status) ? result : input;
}

}  // namespace klv
