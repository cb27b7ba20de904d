#pragma once

#include <functional>
#include <optional>
#include <string>

namespace klv {

// One HTTP GET on a background thread through libcurl. The completion runs on
// that thread with the answer's body, whatever its status, or the transport
// error's description.
void fetchOnBackgroundThread(const std::string& url,
                             std::function<void(std::optional<std::string> body, std::string error)> completion);

}  // namespace klv
