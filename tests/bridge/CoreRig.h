#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "bridge/ConsolePage.h"
#include "bridge/NativeBridge.h"
#include "bridge/RigState.h"
#include "bridge/ShellCommands.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "osc/OscServer.h"
#include "server/LocalVararServer.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv::test {

// MIDI sources with names the test sets: no sequencer runs on every machine.
class NamedSources final : public MidiService {
public:
    explicit NamedSources(const std::vector<std::string>& names) : names(names) {}
    std::vector<std::uint32_t> sources() override {
        std::vector<std::uint32_t> handles;
        for (std::uint32_t handle = 1; handle <= names.size(); ++handle) handles.push_back(handle);
        return handles;
    }
    bool connectSource(std::uint32_t) override { return true; }
    void disconnectSource(std::uint32_t) override {}
    std::optional<std::string> displayName(std::uint32_t source) override { return names.at(source - 1); }

private:
    const std::vector<std::string>& names;
};

// The windowing side, which needs a display.
struct StubDisplays final : DisplayRig {
    int displayCount() const override { return count; }
    bool projectorOpen() const override { return projector; }
    void openProjectorWindow() override { projector = true; }
    int count = 1;
    bool projector = false;
};

// The desktop's dialogs and windows, which need a display: the file chooser
// answers with `chosen`, and every call is noted.
struct StubDesktop final : ShellDesktop {
    void chooseShowFileToOpen(ChosenFile completion) override {
        calls.push_back("open");
        completion(chosen);
    }
    void chooseShowFileToSave(const std::string& defaultName, ChosenFile completion) override {
        calls.push_back("save " + defaultName);
        completion(chosen);
    }
    void showUpdateResult(const Dict& result) override { calls.push_back("update " + result.dump()); }
    void presentConsole() override { calls.push_back("present"); }
    void quit() override { calls.push_back("quit"); }

    std::optional<std::filesystem::path> chosen;
    std::vector<std::string> calls;
};

// The core of the host with a real vault, server and (dry-run) Art-Net
// sender, the console page replaced by the list of statements the host would
// evaluate in it.
class CoreRig : public ::testing::Test {
protected:
    void SetUp() override { build(false); }

    void build(bool isSelfTest) {
        shell.reset();
        bridge.reset();
        osc.reset();
        consolePage.reset();
        rig.reset();
        vault = std::make_unique<VararVault>(VararVault::Options{sandbox.path() / "web", sandbox.path() / "vault"});
        server = std::make_unique<LocalVararServer>(sandbox.path() / "web", *vault,
                                                    LocalVararServer::Options{.loopbackCandidates = {0}});
        ASSERT_NE(server->start(), 0);
        // A dry run: the bridge's own behaviour is under test here, not the packets.
        artNet = std::make_unique<ArtNetDMX>(ArtNetDMX::Options{.dryRun = true});
        midi = std::make_unique<CoreMIDIBridge>(
            [this](MidiService::Callbacks) { return std::make_unique<NamedSources>(midiNames); });
        rig = std::make_unique<RigState>(
            "2.4.0", RigState::Owners{*vault, *server, *artNet, *midi, sleepLock, audioInputs});
        rig->setDisplays(&displays);
        rig->connect([this](RigState::PageRefresh refresh) { rigChanges.push_back(refresh); });
        consolePage = std::make_unique<ConsolePage>(*midi, audioInputs);
        consolePage->attach(page);
        osc = std::make_unique<OscServer>(server->remotePairing(), [this](const std::vector<std::string>& actions) {
            consolePage->oscActions(actions);
        });
        bridge = std::make_shared<NativeBridge>(
            NativeBridge::Services{*vault, *server, *artNet, audioInputs, *rig, *osc});
        shell = std::make_shared<ShellCommands>(
            "2.4.0", isSelfTest,
            ShellCommands::Services{*vault, *server, *artNet, *consolePage, *rig, displays, desktop});
        shell->bindMethods(bridge->dispatcher());
    }

    void receive(const Dict& body) { bridge->dispatcher().receive(body, page); }

    // The single reply to a request, decoded from its statement; one that
    // waits for the disk comes on a later turn of the main loop.
    Dict replyTo(const Dict& body) {
        evaluated.clear();
        receive(body);
        waitFor([&] { return !evaluated.empty(); });
        EXPECT_EQ(evaluated.size(), 1u);
        if (evaluated.size() != 1) return nullptr;
        const std::string& script = evaluated.front();
        const std::string prefix = "window.__klvBridgeResolve && window.__klvBridgeResolve(";
        EXPECT_EQ(script.rfind(prefix, 0), 0u);
        std::size_t start = script.find(", ") + 2;
        std::size_t end = script.rfind(", null);");
        return Dict::parse(script.substr(start, end - start));
    }

    // The rig's changes signalled so far, once the main loop has turned.
    std::vector<RigState::PageRefresh> settledRigChanges() {
        bool turned = false;
        g_idle_add_full(G_PRIORITY_LOW, +[](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &turned, nullptr);
        waitFor([&] { return turned; });
        return rigChanges;
    }

    TemporaryDirectory sandbox;
    std::vector<std::string> evaluated;
    std::shared_ptr<PageChannel> page =
        std::make_shared<PageChannel>([this](const std::string& script) { evaluated.push_back(script); });
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
    std::unique_ptr<ArtNetDMX> artNet;
    std::vector<std::string> midiNames;
    std::unique_ptr<CoreMIDIBridge> midi;
    SleepAssertion sleepLock;
    AudioInputList audioInputs;
    StubDisplays displays;
    StubDesktop desktop;
    std::vector<RigState::PageRefresh> rigChanges;
    std::unique_ptr<RigState> rig;
    std::unique_ptr<ConsolePage> consolePage;
    std::unique_ptr<OscServer> osc;
    std::shared_ptr<NativeBridge> bridge;
    std::shared_ptr<ShellCommands> shell;
};

}  // namespace klv::test
