#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "osc/OscCommand.h"

namespace klv {

class RemotePairing;

// Where an OSC message came from: the numeric host and the UDP port.
struct OscSource {
    std::string host;
    std::string port;
    bool operator==(const OscSource&) const = default;
};

// Which OSC senders may act, as for the LAN remote: a sender outside loopback
// first sends "/klv/pair" with the remote's key; from then on its host may act
// from any port (simple senders use a new port for every message) until the
// object goes. Loopback senders need no pairing. Main thread only.
class OscSenders {
public:
    enum class Admission {
        dropped,   // an unpaired sender outside loopback: counted, does nothing
        admitted,  // the message may act
        paired,    // the message paired its sender, and asks for nothing else
    };

    explicit OscSenders(const RemotePairing& pairing);
    OscSenders(const OscSenders&) = delete;
    OscSenders& operator=(const OscSenders&) = delete;

    // Every message of an admitted sender remembers its port as where the
    // console's state goes.
    Admission admit(const OscSource& from, std::string_view path, const std::vector<OscArgument>& arguments);

    std::size_t pairedCount() const { return pairedHosts.size(); }
    std::uint64_t droppedCount() const { return dropped; }
    // Each admitted sender at the port its last message came from.
    std::vector<OscSource> feedbackTargets() const;

private:
    const RemotePairing& pairing;
    std::map<std::string, std::string> pairedHosts;    // host → last port
    std::map<std::string, std::string> loopbackHosts;  // host → last port
    std::uint64_t dropped = 0;
};

// 127.0.0.0/8, ::1 and 127.0.0.0/8 mapped into IPv6, written numerically.
bool isLoopbackHost(std::string_view host);

}  // namespace klv
