/*
 * Gives the loopback server's origin as text and tells whether a host name means this machine.
 */
#include "common/Loopback.h"

#include "common/AsciiText.h"

namespace klv {

std::string loopbackOrigin(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

bool isLocalHost(std::string_view host) {
    return host == "127.0.0.1" || equalsIgnoringAsciiCase(host, "localhost");
}

}  // namespace klv
