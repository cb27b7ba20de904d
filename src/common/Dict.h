#pragma once

#include <nlohmann/json.hpp>

namespace klv {

// A JSON-compatible value: bridge parameters and results, status reports,
// settings and manifests cross subsystem boundaries in this form.
using Dict = nlohmann::json;

}  // namespace klv
