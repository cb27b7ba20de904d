#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klv {

// A complete response: status line, Content-Type, Content-Length (the body's
// length unless overridden, as a HEAD answer does), Cache-Control, the three
// CORS lines when asked for, Connection: close, the blank line and the body.
std::string buildSimpleResponse(std::string_view status, std::string_view body, std::string_view mime,
                                std::optional<std::int64_t> contentLengthOverride = std::nullopt,
                                bool cors = false);

}  // namespace klv
