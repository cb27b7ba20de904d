#include "osc/OscServer.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>

#include "common/LenientValues.h"
#include "osc/OscArguments.h"

namespace klv {
namespace {

// Packets read in one turn of the main loop; the socket stays readable for
// the next turn, so a flood cannot starve the page.
constexpr int packetsPerTurn = 64;

// The largest UDP payload.
constexpr std::size_t maxPacketBytes = 65535;
// What the socket holds while the main loop is busy (a page that takes long
// over a script): about a thousand short messages, so a fader's burst is not lost.
constexpr int receiveBufferBytes = 1 << 20;

// liblo reports its errors here instead of on standard error; status() says
// whether the socket is open.
void ignoreError(int, const char*, const char*) {}

// The numeric host and the port of a datagram's sender.
std::optional<OscSource> sourceOf(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host) == nullptr) return std::nullopt;
        return OscSource{host, std::to_string(ntohs(v4.sin_port))};
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host) == nullptr) return std::nullopt;
        return OscSource{host, std::to_string(ntohs(v6.sin6_port))};
    }
    return std::nullopt;
}

}  // namespace

// The page's state is outside input like any bridge message: each number is
// brought into its range before it becomes a float or an int.
OscConsoleState OscConsoleState::fromRemoteState(const Dict& state) {
    const auto number = [&](const Dict* value, double low, double high) {
        return value != nullptr && value->is_number() ? std::clamp(value->get<double>(), low, high) : 0.0;
    };
    OscConsoleState look;
    look.scene = stringParam(state, "scene");
    look.blackout = flagParam(state, "blackout");
    look.jamMode = flagParam(state, "jamMode");
    look.intensity = static_cast<float>(number(member(state, "intensity"), 0, 1));
    look.bpm = static_cast<float>(number(member(state, "bpm"), 0, 1000));
    if (const Dict* cue = member(state, "cue"); cue != nullptr && cue->is_object()) {
        if (const Dict* index = member(*cue, "index"); index != nullptr && index->is_number_integer()) {
            look.cue = static_cast<int>(number(index, -1, std::numeric_limits<int>::max() - 1)) + 1;
        }
    }
    return look;
}

OscServer::OscServer(const RemotePairing& pairing, ActionsReceived onActions)
    : onActions(std::move(onActions)), senders(pairing) {}

OscServer::~OscServer() { closeSocket(); }

void OscServer::configure(const OscConfig& config) {
    const bool reopen = config.enabled && (server == nullptr || config.port != config_.port);
    config_ = config;
    if (!config.enabled || reopen) closeSocket();
    if (!reopen) return;
    const std::string port = std::to_string(config.port);
    server = lo_server_new_with_proto(port.c_str(), LO_UDP, ignoreError);
    if (server == nullptr) return;
    const int fd = lo_server_get_socket_fd(server);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    packet.resize(maxPacketBytes);
    // The socket is read here, not by liblo's dispatch: see forEachOscMessage.
    watch = g_unix_fd_add(fd, G_IO_IN, onReadable, this);
}

Dict OscServer::status() const {
    return Dict{{"enabled", config_.enabled},
                {"port", config_.port},
                {"listening", server != nullptr},
                {"paired", senders.pairedCount()},
                {"dropped", senders.droppedCount()}};
}

void OscServer::consoleStateChanged(const Dict& remoteState) {
    OscConsoleState state = OscConsoleState::fromRemoteState(remoteState);
    if (lastState == state) return;
    lastState = std::move(state);
    if (server == nullptr) return;
    for (const OscSource& target : senders.feedbackTargets()) send(target, *lastState);
}

gboolean OscServer::onReadable(gint fd, GIOCondition, gpointer self) {
    auto* osc = static_cast<OscServer*>(self);
    std::vector<std::uint8_t>& packet = osc->packet;
    for (int count = 0; count < packetsPerTurn; ++count) {
        sockaddr_storage from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(fd, packet.data(), packet.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (size < 0) break;
        if (const std::optional<OscSource> source = sourceOf(from)) {
            osc->receive(*source, OscElement(packet.data(), static_cast<std::size_t>(size)));
        }
    }
    return G_SOURCE_CONTINUE;
}

void OscServer::receive(const OscSource& from, OscElement packet) {
    std::vector<std::string> actions;
    forEachOscMessage(packet, [&](OscElement element) {
        const std::optional<OscMessage> message = parseOscMessage(element);
        if (!message) return;
        switch (senders.admit(from, message->path, message->arguments)) {
            case OscSenders::Admission::dropped:
                break;
            case OscSenders::Admission::paired:
                // A surface shows what is live from the moment it pairs.
                if (lastState) send(from, *lastState);
                break;
            case OscSenders::Admission::admitted:
                if (std::optional<std::string> action = oscPageAction(message->path, message->arguments)) {
                    actions.push_back(std::move(*action));
                }
                break;
        }
    });
    if (!actions.empty()) onActions(actions);
}

void OscServer::closeSocket() {
    if (watch != 0) g_source_remove(watch);
    watch = 0;
    if (server != nullptr) lo_server_free(server);
    server = nullptr;
}

void OscServer::send(const OscSource& target, const OscConsoleState& state) const {
    if (server == nullptr) return;
    lo_address address = lo_address_new(target.host.c_str(), target.port.c_str());
    if (address == nullptr) return;
    lo_send_from(address, server, LO_TT_IMMEDIATE, std::string(oscStatePath).c_str(), "siiffi", state.scene.c_str(),
                 state.blackout ? 1 : 0, state.jamMode ? 1 : 0, state.intensity, state.bpm, state.cue);
    lo_address_free(address);
}

}  // namespace klv
