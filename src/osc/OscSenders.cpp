/*
 * Decides per message whether its sender may act, and remembers where to send feedback. admit()
 * sorts hosts into two tables, loopback and paired, each holding the host's last port;
 * feedbackTargets() reads both back.
 */
#include "osc/OscSenders.h"

#include "server/RemotePairing.h"

namespace klv {

bool isLoopbackHost(std::string_view host) {
    if (host == "::1") return true;
    if (host.starts_with("::ffff:")) host.remove_prefix(7);
    return host.starts_with("127.");
}

OscSenders::OscSenders(const RemotePairing& pairing) : pairing(pairing) {}

OscSenders::Admission OscSenders::admit(const OscSource& from, std::string_view path,
                                        const std::vector<OscArgument>& arguments) {
    if (isLoopbackHost(from.host)) {
        loopbackHosts[from.host] = from.port;
        return path == oscPairPath ? Admission::paired : Admission::admitted;
    }
    // A known host is accepted before any key is read, so pairing again only refreshes its port.
    if (const auto known = pairedHosts.find(from.host); known != pairedHosts.end()) {
        known->second = from.port;
        return path == oscPairPath ? Admission::paired : Admission::admitted;
    }
    const std::optional<std::string_view> key = oscPairingKey(path, arguments);
    if (key && pairing.matches(*key)) {
        pairedHosts[from.host] = from.port;
        return Admission::paired;
    }
    // Counts messages, not packets, and includes pairing attempts whose key does not match.
    ++dropped;
    return Admission::dropped;
}

std::vector<OscSource> OscSenders::feedbackTargets() const {
    std::vector<OscSource> targets;
    // A host's text decides which table it enters, so no host is listed twice.
    for (const auto* hosts : {&pairedHosts, &loopbackHosts}) {
        for (const auto& [host, port] : *hosts) targets.push_back({host, port});
    }
    return targets;
}

}  // namespace klv
