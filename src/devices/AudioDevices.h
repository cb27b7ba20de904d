#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/Dict.h"

namespace klv::AudioDevices {

// The machine's audio inputs, asked afresh on every call: one entry per
// source that is not the monitor of an output, {"id", "uid", "name",
// "channels", "isDefault"}, the default first, then by name ignoring case in
// the user's language, ties in the server's order. Empty when no sound
// server answers within `connectTimeout`.
std::vector<Dict> listInputDevices(std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(300));

// Loads the sound server's client library, which the first listing would
// otherwise load on its own path. Any thread; once loaded, a call returns at
// once.
void loadClientLibrary();

// Orders entries as listInputDevices does, under the collation of `localeId`
// (an ICU locale; empty for the root collation).
void sortInputDevices(std::vector<Dict>& devices, const std::string& localeId);

// The ICU locale for the user's language from LC_ALL, LC_COLLATE or LANG;
// empty (root) when that says C or POSIX or nothing.
std::string collationLocaleFromEnvironment();

}  // namespace klv::AudioDevices
