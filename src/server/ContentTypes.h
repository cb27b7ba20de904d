#pragma once

#include <string_view>

namespace klv {

// The Content-Type of a served file, by the extension of its name compared
// without regard to case; "application/octet-stream" for any other.
std::string_view contentTypeForFile(std::string_view fileName);

}  // namespace klv
