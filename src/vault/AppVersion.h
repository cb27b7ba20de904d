#pragma once

#include <string_view>

namespace klv {

// Whether `latest` names a newer application version than `current`. Both are
// split at "." (empty pieces dropped); each piece counts as the integer of its
// leading run of numeric characters, 0 when that run is empty, holds non-ASCII
// numerals or overflows 64 bits ("4-beta" is 4, "rc1" is 0). A missing piece
// counts 0, so 2.4 and 2.4.0 are the same version.
bool isNewerVersion(std::string_view latest, std::string_view current);

}  // namespace klv
