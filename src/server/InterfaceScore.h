#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace klv {

// One entry of the system's interface list, as far as choosing the address
// that remotes should use needs it.
struct InterfaceEntry {
    std::string name;
    unsigned flags = 0;        // IFF_* bits
    bool isIPv4 = false;       // the entry carries an IPv4 address
    std::string numericHost;   // its numeric text; empty when it has none or formatting failed
};

// How likely a phone on the venue network reaches an interface of this name:
// wired and Wi-Fi first, virtual links that stay inside the machine last.
int interfaceScore(std::string_view name);

// The address of the best-scored usable entry (up, running, not loopback,
// IPv4, neither loopback nor link-local); an equal score keeps the earlier
// entry. "127.0.0.1" when none qualifies.
std::string bestLocalIPv4(const std::vector<InterfaceEntry>& entries);

// The system's interfaces (getifaddrs), each address formatted numerically.
std::vector<InterfaceEntry> listInterfaces();

// bestLocalIPv4 over the system's interfaces.
std::string discoverBestLocalIPv4();

}  // namespace klv
