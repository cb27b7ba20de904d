#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace klv {

// The web-root-relative audio paths named in the console's configuration
// script: every `file:` entry whose quoted value begins "music/", in order of
// first appearance, without duplicates.
std::vector<std::string> parseSongList(std::string_view scriptText);

}  // namespace klv
