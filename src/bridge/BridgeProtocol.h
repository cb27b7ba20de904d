#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Dict.h"

namespace klv {

// One message posted by the page to the "klvVarar" handler.
struct BridgeMessage {
    std::int64_t id = 0;  // 0: fire-and-forget, never answered
    std::string method;
    Dict params = Dict::object();
};

// Validates a posted body: an object with an integral numeric "id" and a
// string "method"; "params" falls back to an empty object. Anything else is
// dropped without a reply.
std::optional<BridgeMessage> parseBridgeMessage(const Dict& body);

// The statements that settle a request on the page.
std::string resolveScript(std::int64_t id, const Dict& result);
// The same, for a result already written as a script literal (jsonLiteral).
std::string resolveLiteralScript(std::int64_t id, std::string_view resultLiteral);
std::string rejectScript(std::int64_t id, const std::string& error);

}  // namespace klv
