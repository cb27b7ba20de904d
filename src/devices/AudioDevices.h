#pragma once

#include <string>
#include <vector>

#include "common/Dict.h"

namespace klv::AudioDevices {

// The order of the console's list of audio inputs (AudioInputList): the
// default first, then by name ignoring case, ties in the server's order, under the collation of `localeId`
// (an ICU locale; empty for the root collation).
void sortInputDevices(std::vector<Dict>& devices, const std::string& localeId);

// The ICU locale for the user's language from LC_ALL, LC_COLLATE or LANG;
// empty (root) when that says C or POSIX or nothing.
std::string collationLocaleFromEnvironment();

}  // namespace klv::AudioDevices
