/*
 * Sorts addresses by scheme, host, port and path, so that callers can tell whether a page stays in
 * a view, goes to the user's browser, opens as a window or is dropped. The rules share no state:
 * each parses its text through parseUri and compares the parts. Text that does not parse is never
 * of the origin, counts as a popup when a new window is asked for, and is dropped as a navigation.
 */
#include "display/HostOrigin.h"

#include <glib.h>

#include <optional>

namespace klv {
namespace {

std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = g_ascii_tolower(c);
    return lower;
}

struct UriParts {
    std::string scheme;
    std::string host;
    int port = -1;
    std::string path;
};

std::optional<UriParts> parseUri(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return std::nullopt;
    UriParts parts;
    parts.scheme = asciiLowercase(g_uri_get_scheme(parsed));
    // An address without an authority part, such as about:blank, has a null host, which stays the
    // empty string here.
    if (const char* host = g_uri_get_host(parsed)) parts.host = asciiLowercase(host);
    parts.port = g_uri_get_port(parsed);
    // GLib reports -1 for a port that is not written out. Filling in the default lets an http
    // address with no port equal the same one written with :80.
    if (parts.port == -1 && parts.scheme == "http") parts.port = 80;
    if (parts.port == -1 && parts.scheme == "https") parts.port = 443;
    parts.path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    return parts;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

bool isPageOfOrigin(std::string_view uri, std::string_view origin) {
    const std::optional<UriParts> page = parseUri(uri);
    const std::optional<UriParts> own = parseUri(origin);
    // The host must not be empty, or two file addresses without a host would count as one origin.
    return page && own && !page->host.empty() && page->scheme == own->scheme && page->host == own->host &&
           page->port == own->port;
}

WindowRequest routeWindowRequest(std::string_view uri) {
    const std::optional<UriParts> parts = parseUri(uri);
    // The host is judged before the path, so another host's /visuals/screen.html goes to the
    // browser and not to the projector.
    if (parts && !parts->host.empty() && !isLocalHost(parts->host)) {
        return isWebScheme(parts->scheme) ? WindowRequest::systemBrowser : WindowRequest::drop;
    }
    if (parts && parts->path.find("/visuals/screen.html") != std::string::npos) return WindowRequest::projector;
    return WindowRequest::popup;
}

NavigationRoute routeTopLevelNavigation(std::string_view uri, std::string_view origin) {
    if (uri == "about:blank" || isPageOfOrigin(uri, origin)) return NavigationRoute::stay;
    const std::optional<UriParts> parts = parseUri(uri);
    return parts && isWebScheme(parts->scheme) ? NavigationRoute::systemBrowser : NavigationRoute::drop;
}

bool opensInSystemBrowser(std::string_view uri) {
    const std::optional<UriParts> parts = parseUri(uri);
    return parts && isWebScheme(parts->scheme) && !parts->host.empty();
}

bool grantsMediaCaptureWithoutPrompt(std::string_view uri) {
    const std::optional<UriParts> parts = parseUri(uri);
    return parts && isLocalHost(parts->host);
}

}  // namespace klv
