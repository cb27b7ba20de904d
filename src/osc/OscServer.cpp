#include "osc/OscServer.h"

#include <glib-unix.h>

#include "common/LenientValues.h"
#include "osc/OscArguments.h"

namespace klv {
namespace {

// Packets read in one turn of the main loop; the socket stays readable for
// the next turn, so a flood cannot starve the page.
constexpr int packetsPerTurn = 64;

// liblo reports its errors here instead of on standard error; status() says
// whether the socket is open.
void ignoreError(int, const char*, const char*) {}

}  // namespace

OscConsoleState OscConsoleState::fromRemoteState(const Dict& state) {
    OscConsoleState look;
    look.scene = stringParam(state, "scene");
    look.blackout = flagParam(state, "blackout");
    look.jamMode = flagParam(state, "jamMode");
    if (const Dict* intensity = member(state, "intensity"); intensity != nullptr && intensity->is_number()) {
        look.intensity = intensity->get<float>();
    }
    if (const Dict* bpm = member(state, "bpm"); bpm != nullptr && bpm->is_number()) look.bpm = bpm->get<float>();
    if (const Dict* cue = member(state, "cue"); cue != nullptr && cue->is_object()) {
        if (const Dict* index = member(*cue, "index"); index != nullptr && index->is_number_integer()) {
            look.cue = index->get<int>() + 1;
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
    // A bundle is carried out when it arrives, not at its time tag.
    lo_server_enable_queue(server, 0, 1);
    lo_server_add_method(server, nullptr, nullptr, onMessage, this);
    watch = g_unix_fd_add(lo_server_get_socket_fd(server), G_IO_IN, onReadable, this);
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

gboolean OscServer::onReadable(gint, GIOCondition, gpointer self) {
    auto* osc = static_cast<OscServer*>(self);
    for (int packet = 0; packet < packetsPerTurn && osc->server != nullptr; ++packet) {
        osc->received.clear();
        if (lo_server_recv_noblock(osc->server, 0) <= 0) break;
        if (!osc->received.empty()) osc->onActions(osc->received);
    }
    return G_SOURCE_CONTINUE;
}

int OscServer::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
                         void* self) {
    auto* osc = static_cast<OscServer*>(self);
    const lo_address source = lo_message_get_source(message);
    const char* host = source != nullptr ? lo_address_get_hostname(source) : nullptr;
    const char* port = source != nullptr ? lo_address_get_port(source) : nullptr;
    if (host == nullptr || port == nullptr || path == nullptr) return 0;
    const OscSource from{host, port};
    const std::vector<OscArgument> arguments = oscArguments(types, argv, argc);
    switch (osc->senders.admit(from, path, arguments)) {
        case OscSenders::Admission::dropped:
            break;
        case OscSenders::Admission::paired:
            // A surface shows what is live from the moment it pairs.
            if (osc->lastState) osc->send(from, *osc->lastState);
            break;
        case OscSenders::Admission::admitted:
            if (std::optional<std::string> action = oscPageAction(path, arguments)) {
                osc->received.push_back(std::move(*action));
            }
            break;
    }
    return 0;
}

void OscServer::closeSocket() {
    if (watch != 0) g_source_remove(watch);
    watch = 0;
    if (server != nullptr) lo_server_free(server);
    server = nullptr;
}

void OscServer::send(const OscSource& target, const OscConsoleState& state) const {
    lo_address address = lo_address_new(target.host.c_str(), target.port.c_str());
    if (address == nullptr) return;
    lo_send_from(address, server, LO_TT_IMMEDIATE, std::string(oscStatePath).c_str(), "siiffi", state.scene.c_str(),
                 state.blackout ? 1 : 0, state.jamMode ? 1 : 0, state.intensity, state.bpm, state.cue);
    lo_address_free(address);
}

}  // namespace klv
