#include "vault/AppVersion.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/LenientValues.h"

namespace klv {
namespace {

// A version read as user-perceived characters, so that a combining mark after
// a digit or a point makes that character something other than a digit or a
// separator.
std::vector<std::int64_t> versionNumbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return numbers;
    characters->setText(unicode);

    bool pieceOpen = false;       // a piece has at least one character
    bool runOpen = true;          // still inside the piece's leading numeric run
    std::string run;
    auto closePiece = [&] {
        if (pieceOpen) numbers.push_back(parseDecimalInt64(run).value_or(0));
        pieceOpen = false;
        runOpen = true;
        run.clear();
    };
    for (std::int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        icu::UnicodeString character = unicode.tempSubStringBetween(start, end);
        if (character == icu::UnicodeString(u".")) {
            closePiece();
            continue;
        }
        pieceOpen = true;
        if (!runOpen) continue;
        if (u_getIntPropertyValue(character.char32At(0), UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
            runOpen = false;
            continue;
        }
        // Non-ASCII numerals stay in the run and make it unparsable, as intended.
        character.toUTF8String(run);
    }
    closePiece();
    return numbers;
}

}  // namespace

bool isNewerVersion(std::string_view latest, std::string_view current) {
    const std::vector<std::int64_t> latestNumbers = versionNumbers(latest);
    const std::vector<std::int64_t> currentNumbers = versionNumbers(current);
    const std::size_t positions = std::max(latestNumbers.size(), currentNumbers.size());
    for (std::size_t index = 0; index < positions; ++index) {
        const std::int64_t mine = index < latestNumbers.size() ? latestNumbers[index] : 0;
        const std::int64_t theirs = index < currentNumbers.size() ? currentNumbers[index] : 0;
        if (mine != theirs) return mine > theirs;
    }
    return false;
}

}  // namespace klv
