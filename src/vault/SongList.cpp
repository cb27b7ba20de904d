#include "vault/SongList.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace klv {
namespace {

// ICU's engine, so that \s means what it means for the console's own tools:
// tab, line feed, form feed, carriage return and the Unicode separators.
constexpr const char* songEntryPattern = R"(file:\s*['"](music/[^'"]+)['"])";

}  // namespace

std::vector<std::string> parseSongList(std::string_view scriptText) {
    std::vector<std::string> songs;
    UErrorCode status = U_ZERO_ERROR;
    UText* pattern = utext_openUTF8(nullptr, songEntryPattern, -1, &status);
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, status));
    utext_close(pattern);
    if (U_FAILURE(status)) return songs;

    UText* text = utext_openUTF8(nullptr, scriptText.data(), static_cast<std::int64_t>(scriptText.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_SUCCESS(status)) matcher->reset(text);
    while (U_SUCCESS(status) && matcher->find(status)) {
        // Native indices of a UTF-8 UText are byte offsets.
        const std::int64_t start = matcher->start64(1, status);
        const std::int64_t end = matcher->end64(1, status);
        if (U_FAILURE(status)) break;
        std::string song(scriptText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (std::find(songs.begin(), songs.end(), song) == songs.end()) songs.push_back(std::move(song));
    }
    matcher.reset();
    utext_close(text);
    return songs;
}

}  // namespace klv
