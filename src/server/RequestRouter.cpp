/*
 * Maps a request's head and body to one Route value, which the caller then carries out. The order
 * of the checks matters: the head must parse, a loopback request must name an accepted host, and
 * the two remote endpoints are settled, pairing included, before other paths are looked at. What
 * remains is read-only, and LAN requests branch off to their own file lookup before the
 * loopback-only paths. The router changes no state and keeps only references to its three
 * collaborators, which must outlive it.
 */
#include "server/RequestRouter.h"

#include "common/Dict.h"
#include "common/LenientValues.h"
#include "common/Loopback.h"
#include "common/UnicodeText.h"
#include "server/FileResolver.h"
#include "server/HttpHead.h"
#include "server/RemotePairing.h"
#include "vault/VaultFiles.h"

namespace klv {
namespace {

constexpr std::string_view remoteStatePath = "/__klv_remote_state";
constexpr std::string_view remoteActionPath = "/__klv_remote_act";
constexpr std::string_view healthPath = "/__klv_health";
constexpr std::string_view mediaPrefix = "/__klv_media/";
constexpr std::size_t maxActionCharacters = 128;
constexpr const char* jsonType = "application/json; charset=utf-8";

SimpleAnswer badRequest() { return {"400 Bad Request", "", "text/plain", std::nullopt, false}; }
SimpleAnswer notFound() { return {"404 Not Found", "Not Found", "text/plain", std::nullopt, false}; }
SimpleAnswer notAllowed(bool cors) { return {"405 Method Not Allowed", "", "text/plain", std::nullopt, cors}; }
SimpleAnswer preflight() { return {"204 No Content", "", "text/plain", std::nullopt, true}; }
SimpleAnswer forbidden() { return {"403 Forbidden", "Forbidden", "text/plain", std::nullopt, false}; }
SimpleAnswer notPaired() {
    return {"403 Forbidden", R"({"ok":false,"error":"Remote not paired"})", jsonType, std::nullopt, true};
}
// The error text goes into the JSON unescaped, so pass only text without quotes, backslashes or
// control characters, as the literals below are.
SimpleAnswer actionRefused(std::string_view error) {
    return {"400 Bad Request", R"({"ok":false,"error":")" + std::string(error) + R"("})", jsonType, std::nullopt, true};
}

}  // namespace

// For local port 8080, "localhost" and "localhost:8080" go on to the name check, while
// "localhost:9000" and "localhost:" fail on the port. The split is at the first colon, so a
// bracketed IPv6 address is refused too.
bool isAcceptedLoopbackHost(std::string_view host, std::uint16_t localPort) {
    std::size_t colon = host.find(':');
    std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos && host.substr(colon + 1) != std::to_string(localPort)) return false;
    return isLocalHost(name);
}

std::variant<std::string, SimpleAnswer> remoteActionFromBody(std::string_view body) {
    // With exceptions off, malformed JSON gives a discarded value instead of throwing out of the
    // router.
    Dict parsed = Dict::parse(body, nullptr, /*allow_exceptions=*/false);
    const Dict* action = member(parsed, "action");
    // "act" counts only when "action" is absent or not a string; a blank "action" still wins and
    // is refused below.
    if (action == nullptr || !action->is_string()) action = member(parsed, "act");
    if (action == nullptr || !action->is_string()) return actionRefused("Missing action");
    std::string_view trimmed = trimmedWhitespaceAndNewlines(action->get_ref<const std::string&>());
    // The limit applies after trimming and counts graphemes, not bytes: 128 pass, 129 are refused.
    if (trimmed.empty() || graphemeCount(trimmed) > maxActionCharacters) return actionRefused("Invalid action");
    return std::string(trimmed);
}

RequestRouter::RequestRouter(const FileResolver& files, const VaultFiles& vault, const RemotePairing& pairing)
    : files(files), vault(vault), pairing(pairing) {}

Route RequestRouter::fileOrNotFound(const std::optional<std::filesystem::path>& file, const std::string& method,
                                    const std::string& rangeValue) const {
    if (!file) return notFound();
    return FileAnswer{*file, method, rangeValue};
}

Route RequestRouter::route(std::string_view head, std::string_view body, bool isLanOnly,
                           std::uint16_t localPort) const {
    std::optional<RequestHead> request = parseRequestHead(head);
    if (!request) return badRequest();
    const std::string& method = request->method;
    const std::string& path = request->path;
    const bool isRead = method == "GET" || method == "HEAD";

    // A page elsewhere in the user's browser can point its own host name at
    // 127.0.0.1 (DNS rebinding); the host's web views always name the loopback.
    if (!isLanOnly && request->host && !isAcceptedLoopbackHost(*request->host, localPort)) return forbidden();

    const bool isRemoteEndpoint = path == remoteActionPath || path == remoteStatePath;
    // A browser's preflight does not carry the value of a custom header such as X-KLV-Remote-Key,
    // so it has to be answered before the pairing check.
    if (method == "OPTIONS" && isRemoteEndpoint) return preflight();
    // Checked before the method, so an unpaired caller gets 403 even where a paired one would get
    // 405.
    if (isRemoteEndpoint && !pairing.admits(*request, isLanOnly, localPort)) return notPaired();
    if (path == remoteStatePath) {
        if (!isRead) return notAllowed(true);
        return RemoteStateAnswer{method == "HEAD"};
    }
    if (path == remoteActionPath) {
        if (method != "POST") return notAllowed(true);
        std::variant<std::string, SimpleAnswer> action = remoteActionFromBody(body);
        if (auto* refused = std::get_if<SimpleAnswer>(&action)) return std::move(*refused);
        return RemoteActionAnswer{std::move(std::get<std::string>(action))};
    }
    if (!isRead) return notAllowed(false);
    // LAN requests end here; the health report, media and local files below are reachable on the
    // loopback only.
    if (isLanOnly) return fileOrNotFound(files.resolveLanRemoteFile(path), method, request->rangeValue);
    if (path == healthPath) return HealthAnswer{method == "HEAD"};
    if (path.starts_with(mediaPrefix)) {
        // Only the part after the prefix is looked up: "/__klv_media/clip.mp4" asks the vault for
        // "clip.mp4".
        return fileOrNotFound(vault.resolveMediaURL(std::string_view(path).substr(mediaPrefix.size())), method,
                              request->rangeValue);
    }
    if (path == "/remote" || path == "/remote/") {
        return fileOrNotFound(files.resolveBundledAsset("visuals/remote.html"), method, request->rangeValue);
    }
    if (path == "/js/remote.js") {
        return fileOrNotFound(files.resolveBundledAsset("visuals/js/remote.js"), method, request->rangeValue);
    }
    return fileOrNotFound(files.resolveLocalFile(path), method, request->rangeValue);
}

}  // namespace klv
