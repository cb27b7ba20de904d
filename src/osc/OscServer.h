#pragma once

#include <glib.h>
#include <lo/lo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"
#include "osc/OscConfig.h"
#include "osc/OscPacket.h"
#include "osc/OscSenders.h"

namespace klv {

class RemotePairing;

// What an OSC control surface shows of the console: sent as
// "/klv/state siiffi" (scene, blackout, jam, intensity, bpm, cue).
struct OscConsoleState {
    std::string scene;
    bool blackout = false;
    bool jamMode = false;
    float intensity = 0;
    float bpm = 0;   // 0 while the console knows no tempo
    int cue = 0;     // 1-based; 0 for no cue
    bool operator==(const OscConsoleState&) const = default;

    // Read from the state the console page publishes for stage remotes.
    static OscConsoleState fromRemoteState(const Dict& state);
};

// The OSC input: liblo's UDP socket on every interface, read on the GLib main
// loop (so the senders' table, the feedback and the actions need no lock),
// each message parsed by liblo and mapped to a page action. The actions of one
// packet (a bundle's messages, in order, whatever their time tags) reach
// `onActions` together. Main thread only.
class OscServer {
public:
    using ActionsReceived = std::function<void(const std::vector<std::string>& actions)>;

    OscServer(const RemotePairing& pairing, ActionsReceived onActions);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // Opens, moves or closes the socket as `config` says; the senders stay paired.
    void configure(const OscConfig& config);
    const OscConfig& config() const { return config_; }
    // "enabled", "port", "listening", "paired", "dropped".
    Dict status() const;

    // The console's state changed: every admitted sender learns the new one.
    void consoleStateChanged(const Dict& remoteState);
    // Carries out one packet that came from `from`: its actions reach
    // onActions, a malformed packet does nothing.
    void receive(const OscSource& from, OscElement packet);

private:
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
    void closeSocket();
    void send(const OscSource& target, const OscConsoleState& state) const;

    const ActionsReceived onActions;
    OscSenders senders;
    OscConfig config_;
    lo_server server = nullptr;
    guint watch = 0;
    std::optional<OscConsoleState> lastState;
    // Where each datagram is read: made when the socket first opens, not at
    // every wake-up.
    std::vector<std::uint8_t> packet;
};

}  // namespace klv
