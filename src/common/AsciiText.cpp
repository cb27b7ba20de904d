/*
 * Compares and trims text byte by byte, whatever the locale; trimmedAscii returns a view into its
 * argument's bytes, which must outlive it.
 */
#include "common/AsciiText.h"

#include <glib.h>

#include <algorithm>

namespace klv {

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    // The length is tested first, because std::equal reads prefix.size() bytes of text unchecked.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); });
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringAsciiCase(a, b);
}

std::string_view trimmedAscii(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace klv
