#pragma once

#include <string>

namespace klv {

// The text of a resource compiled into the host, e.g. "ConsoleUserScript.js";
// empty when there is none.
std::string bundledResourceText(const std::string& name);

}  // namespace klv
