#pragma once

#include <string_view>

#include "common/Loopback.h"

namespace klv {

// The host's own pages are served from one origin, the loopback server's
// (loopbackOrigin). These rules keep the host's web views, their injected
// scripts and the bridge on that origin.

// Whether `uri` is a page of `origin` (scheme, host and port alike).
bool isPageOfOrigin(std::string_view uri, std::string_view origin);

// What becomes of a page's request to open a new window.
enum class WindowRequest {
    systemBrowser,  // an http(s) page of another host: the user's browser
    drop,           // another host by any other scheme
    projector,      // the projector page: the projector window
    popup,          // anything else local: a sheet window of the host
};
WindowRequest routeWindowRequest(std::string_view uri);

// What becomes of a top-level navigation of a host web view that must stay
// on `origin`.
enum class NavigationRoute {
    stay,           // a page of the origin (or the empty page): load it
    systemBrowser,  // an http(s) page elsewhere: the user's browser, the view stays
    drop,           // any other scheme: nothing
};
NavigationRoute routeTopLevelNavigation(std::string_view uri, std::string_view origin);

// Whether the user's browser may be asked to open `uri`: http and https only.
bool opensInSystemBrowser(std::string_view uri);

// Loopback pages get the camera and microphone without a question; the
// scheme and the port do not matter.
bool grantsMediaCaptureWithoutPrompt(std::string_view uri);

}  // namespace klv
