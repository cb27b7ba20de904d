#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Naming rules for files the vault stores: pure text functions.
namespace klv {

// A show's file name stem: lower-cased; every scalar that is not a letter,
// mark or number becomes '-'; runs of '-' collapse and '-' at the ends go.
// "klv-show" when nothing is left. No length limit.
std::string sanitizeSlug(std::string_view text);

// A media clip's file name stem: as a show slug, but '_' is kept and the
// result is cut to 80 user-perceived characters. When nothing is left,
// "varar-clip-" followed by `nowSeconds` (seconds since the Unix epoch).
std::string sanitizeMediaSlug(std::string_view text, std::int64_t nowSeconds);

// `stem` as it can be stored with `suffix` (an extension with its dot) after
// it: unchanged when the whole fits a file name (255 bytes); else cut at the
// last user-perceived character (a scalar when even the first one is too
// long) that leaves room for the suffix, and '-' at the cut end goes.
std::string storableStem(std::string_view stem, std::string_view suffix);

// The name a vault lookup by file name uses: the last path component of
// `fileName`. Nothing when that is empty, "." or "..", or holds a NUL byte,
// so a lookup never names a directory next to or above its own.
std::optional<std::string_view> lookupComponent(std::string_view fileName);

}  // namespace klv
