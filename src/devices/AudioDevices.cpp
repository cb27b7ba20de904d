/*
 * Orders audio inputs for display and finds the locale for that order. The locale read from the
 * environment can be passed to the sort, where an empty one selects ICU's root collation.
 */
#include "devices/AudioDevices.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace klv::AudioDevices {

std::string collationLocaleFromEnvironment() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* set = std::getenv(name);
        // The first variable that is set and not empty decides, even if it says C; later ones are
        // then ignored.
        if (set != nullptr && *set != '\0') {
            value = set;
            break;
        }
    }
    // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C",
    // which means root.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "";
    return value;
}

void sortInputDevices(std::vector<Dict>& devices, const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(localeId.empty() ? icu::Locale::getRoot() : icu::Locale(localeId.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength ignores case but not accents: "Mic" equals "mic", while "e" and "é"
    // differ.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(devices.begin(), devices.end(), [&collator](const Dict& left, const Dict& right) {
        const bool leftDefault = left["isDefault"].get<bool>();
        const bool rightDefault = right["isDefault"].get<bool>();
        // Names are compared only when both or neither are the default.
        if (leftDefault != rightDefault) return leftDefault;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(icu::UnicodeString::fromUTF8(left["name"].get<std::string>()),
                                 icu::UnicodeString::fromUTF8(right["name"].get<std::string>()),
                                 compareStatus) == UCOL_LESS;
    });
}

}  // namespace klv::AudioDevices
