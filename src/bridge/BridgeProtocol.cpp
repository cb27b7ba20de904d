/*
 * Translates between the page's messages and the host. Incoming bodies are checked field by field
 * and become a BridgeMessage or nothing; outgoing results and errors become a call to the page's
 * resolve function, with the request id first, then result and error, one of them null. The
 * functions keep no state.
 */
#include "bridge/BridgeProtocol.h"

#include <cmath>

#include "common/JsonLiteral.h"
#include "common/LenientValues.h"

namespace klv {
namespace {

std::optional<std::int64_t> integralId(const Dict& value) {
    // is_number_integer also holds for unsigned values, so those are sent on to the range check
    // below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        std::uint64_t unsignedId = value.get<std::uint64_t>();
        // An id above INT64_MAX would turn negative in the cast and answer the wrong request.
        if (unsignedId > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedId);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 3.0 passes as an id, 3.5 does not; infinity equals its own truncation, hence the
        // separate finite test.
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        return lenientInt(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(const Dict& body) {
    if (!body.is_object()) return std::nullopt;
    const Dict* id = member(body, "id");
    const Dict* method = member(body, "method");
    if (id == nullptr || method == nullptr || !method->is_string()) return std::nullopt;
    std::optional<std::int64_t> requestNumber = integralId(*id);
    if (!requestNumber) return std::nullopt;
    BridgeMessage message;
    message.id = *requestNumber;
    message.method = method->get<std::string>();
    if (const Dict* params = member(body, "params"); params != nullptr && params->is_object()) message.params = *params;
    return message;
}

std::string resolveScript(std::int64_t id, const Dict& result) { return resolveLiteralScript(id, jsonLiteral(result)); }

// The leading `window.__klvBridgeResolve &&` makes the statement do nothing on a page that has not
// defined the function.
std::string resolveLiteralScript(std::int64_t id, std::string_view resultLiteral) {
    std::string script = "window.__klvBridgeResolve && window.__klvBridgeResolve(" + std::to_string(id) + ", ";
    script.append(resultLiteral).append(", null);");
    return script;
}

std::string rejectScript(std::int64_t id, const std::string& error) {
    return "window.__klvBridgeResolve && window.__klvBridgeResolve(" + std::to_string(id) + ", null, " +
           jsonLiteral(Dict{{"message", error}}) + ");";
}

}  // namespace klv
