// The LAN stage remote: the second listener, on every IPv4 address, that
// phones on the venue network reach.
#include "server/InterfaceScore.h"
#include "server/LocalVararServer.h"

namespace klv {

// Gives the ports in the order they are tried: 49170 to 49179 first, then 0, which asks the system
// for any free port.
std::vector<std::uint16_t> LocalVararServer::defaultLanCandidates() {
    std::vector<std::uint16_t> candidates;
    for (std::uint16_t candidate = 49170; candidate <= 49179; ++candidate) candidates.push_back(candidate);
    candidates.push_back(0);
    return candidates;
}

// Switching on while a listener runs keeps it and its port; failing on every candidate returns the
// same status as switching off. lanLock is held throughout, so two callers cannot both open a
// listener.
Dict LocalVararServer::setLanRemoteEnabled(bool enabled) {
    std::lock_guard lock(lanLock);
    if (!enabled) {
        closeLanListenerUnlocked();
        return lanStatusDict(false, 0);
    }
    if (lanEnabled && lanListener && lanPort != 0) return lanStatusDict(true, lanPort);
    const asio::ip::address_v4 any = asio::ip::address_v4::any();
    for (std::uint16_t candidate : options.lanCandidates) {
        if (std::optional<BoundListener> bound = tryStart(any, candidate, true)) {
            lanListener = bound->listener;
            lanPort = bound->port;
            lanEnabled = true;
            return lanStatusDict(true, lanPort);
        }
    }
    closeLanListenerUnlocked();
    return lanStatusDict(false, 0);
}

Dict LocalVararServer::lanRemoteStatus() const {
    bool running = false;
    std::uint16_t portValue = 0;
    {
        // Both values are copied under one lock so that they belong together, and lanStatusDict
        // then looks up the address without holding it.
        std::lock_guard lock(lanLock);
        running = lanEnabled && lanListener && lanPort != 0;
        portValue = lanPort;
    }
    return lanStatusDict(running, portValue);
}

// The caller must hold lanLock. The listener is closed before the pointer is dropped, and port and
// flag are reset with it.
void LocalVararServer::closeLanListenerUnlocked() {
    if (lanListener) closeListener(lanListener);
    lanListener.reset();
    lanPort = 0;
    lanEnabled = false;
}

Dict LocalVararServer::lanStatusDict(bool running, std::uint16_t portValue) const {
    if (!running) return Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}};
    const std::string address = discoverBestLocalIPv4();
    const std::string url = "http://" + address + ":" + std::to_string(portValue) + "/remote?k=" + pairing.key();
    return Dict{{"enabled", true}, {"url", url}, {"ip", address}, {"port", portValue}};
}

}  // namespace klv
