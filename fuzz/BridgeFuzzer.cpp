// libFuzzer target: bridge messages as a page posts them, dispatched to the
// real handlers of the core services (vault, loopback server, a dry-run
// Art-Net sender) in a scratch vault. Each input is a JSON text. A request
// with a positive id gets exactly one reply; anything else gets none.
#include <glib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "artnet/ArtNetDMX.h"
#include "bridge/BridgeProtocol.h"
#include "bridge/NativeBridge.h"
#include "bridge/RigState.h"
#include "common/JsonLiteral.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "osc/OscServer.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

using klv::fuzz::check;

namespace {

// Methods that reach the network (the product web service, node discovery's
// broadcast) stay out of the run.
const std::set<std::string> methodsLeftOut{"checkCloudCrate", "pullCloudShow", "syncAudioVault", "checkAppUpdate",
                                           "discoverLightingNodes"};

// The windowing side, which needs a display.
struct OneDisplay final : klv::DisplayRig {
    int displayCount() const override { return 1; }
    bool projectorOpen() const override { return false; }
    void openProjectorWindow() override {}
};

struct Fixture {
    Fixture()
        : vault(klv::VararVault::Options{scratch.path() / "web", scratch.path() / "vault"}),
          server(scratch.path() / "web", vault, klv::LocalVararServer::Options{.loopbackCandidates = {0}}),
          artNet(klv::ArtNetDMX::Options{.dryRun = true}),
          // No MIDI service: the inputs stay empty.
          midi([](klv::MidiService::Callbacks) { return std::unique_ptr<klv::MidiService>(); }),
          rig("1.0.0", klv::RigState::Owners{vault, server, artNet, midi, sleepLock, audioInputs}),
          // Never configured: no socket opens.
          osc(server.remotePairing(), [](const std::vector<std::string>&) {}) {
        server.start();
        rig.setDisplays(&display);
        bridge = std::make_shared<klv::NativeBridge>(
            klv::NativeBridge::Services{vault, server, artNet, audioInputs, rig, osc});
    }

    klv::fuzz::ScratchDirectory scratch;
    klv::VararVault vault;
    klv::LocalVararServer server;
    klv::ArtNetDMX artNet;
    klv::CoreMIDIBridge midi;
    klv::SleepAssertion sleepLock;
    klv::AudioInputList audioInputs;
    OneDisplay display;
    klv::RigState rig;
    klv::OscServer osc;
    std::vector<std::string> evaluated;
    std::shared_ptr<klv::PageChannel> page =
        std::make_shared<klv::PageChannel>([this](const std::string& script) { evaluated.push_back(script); });
    std::shared_ptr<klv::NativeBridge> bridge;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    // Read as the host reads what a page posts.
    const klv::Dict body = klv::parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (body.is_discarded()) return 0;
    const std::optional<klv::BridgeMessage> message = klv::parseBridgeMessage(body);
    if (message && methodsLeftOut.contains(message->method)) return 0;

    fixture.evaluated.clear();
    fixture.bridge->dispatcher().receive(body, fixture.page);
    if (!message || message->id < 1) {
        check(fixture.evaluated.empty());
        return 0;
    }
    // A reply that waits for the disk (the setters') comes on a turn of the
    // main loop after the settings are written: let every write end, then run
    // what the loop has been given, so a reply that never comes fails here
    // rather than hanging the run.
    fixture.vault.settings().waitUntilWritten();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    check(fixture.evaluated.size() == 1);
    const std::string expectedStart =
        "window.__klvBridgeResolve && window.__klvBridgeResolve(" + std::to_string(message->id) + ", ";
    check(fixture.evaluated.front().starts_with(expectedStart));
    return 0;
}
