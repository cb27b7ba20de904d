#pragma once

#include <string_view>

// File-name rules on plain '/'-separated text, without touching the disk.
namespace klv {

// The last non-empty '/'-separated piece ("b" for "a/b/"), or empty when
// there is none.
std::string_view lastPathComponent(std::string_view path);

// The text after the last '.' of the last component; empty when there is no
// dot or the name only begins with one (".hidden" has no extension).
std::string_view pathExtension(std::string_view path);

// The last component without its extension and its dot.
std::string_view lastComponentWithoutExtension(std::string_view path);

}  // namespace klv
