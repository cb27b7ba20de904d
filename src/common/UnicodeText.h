#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text rules shared by the server and the vault, on UTF-8 strings.
// Bytes that are not well-formed UTF-8 count as U+FFFD.
namespace klv {

bool isWellFormedUtf8(std::string_view text);

// Full, locale-independent case mapping (one character may become several).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Whether a code point belongs to the general categories L, M or N: letters of
// any script, combining marks, digits and other numerals.
bool isUnicodeAlphanumeric(char32_t scalar);

// The text without leading and trailing white space and line breaks (the
// Unicode White_Space property).
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of the text.
std::string graphemePrefix(std::string_view text, std::size_t count);

// The longest prefix of `text` of whole user-perceived characters within
// `maxBytes`; cut between UTF-8 characters when even the first one is longer.
std::string_view graphemePrefixWithin(std::string_view text, std::size_t maxBytes);
// The start of the UTF-8 character that holds byte `offset` of `text`.
std::size_t utf8CharacterStart(std::string_view text, std::size_t offset);

// Canonical composition (NFC): canonically equivalent texts become equal, so
// comparing the results byte by byte orders them by Unicode scalar value.
std::string canonicallyComposed(std::string_view text);

}  // namespace klv
