#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klv {

// The host's own pages are served by the loopback server and live on its
// origin; the server and the web views must agree on both rules below.

// "http://127.0.0.1:<port>".
std::string loopbackOrigin(std::uint16_t port);

// "127.0.0.1" and "localhost", the name in any case.
bool isLocalHost(std::string_view host);

}  // namespace klv
