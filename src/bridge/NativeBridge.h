#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BridgeProtocol.h"
#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class LocalVararServer;
class VararVault;

// What the rig status needs from the windowing side of the host.
struct RigFacts {
    int displayCount = 0;
    bool projectorOpen = false;
    bool sleepLocked = false;
    std::vector<std::string> midiInputs;
    int audioInputsCount = 0;
};

// The controller's side of the bridge that the dispatch reaches back into.
struct BridgeHost {
    // Evaluates a statement in the console page; does nothing without one.
    std::function<void(const std::string& script)> evaluateInConsole;
    std::function<RigFacts()> rigFacts;
    std::function<void()> updateWindowSubtitle;
};

// The host side of the native bridge: validates page messages once, then
// dispatches them through a table of {name, handler} rows.
class NativeBridge : public std::enable_shared_from_this<NativeBridge> {
public:
    NativeBridge(std::string appVersion, bool isSelfTest, VararVault& vault, LocalVararServer& server,
                 ArtNetDMX& artNet, BridgeHost host);
    NativeBridge(const NativeBridge&) = delete;
    NativeBridge& operator=(const NativeBridge&) = delete;

    // A message posted by the page; malformed ones are dropped silently.
    void receive(const Dict& body);
    void dispatch(const BridgeMessage& message);

    void resolveBridge(std::int64_t id, const Dict& result);
    void rejectBridge(std::int64_t id, const std::string& error);

    Dict rigStatusDict() const;

    static std::vector<std::string_view> methodNames();

private:
    using Handler = void (NativeBridge::*)(const BridgeMessage& message);
    struct Method {
        std::string_view name;
        Handler handler;
    };
    static const std::vector<Method>& dispatchTable();

    void getRigStatus(const BridgeMessage& message);
    void setOfflineMode(const BridgeMessage& message);
    void listVaultShows(const BridgeMessage& message);
    void saveVaultShow(const BridgeMessage& message);
    void setLanRemote(const BridgeMessage& message);
    void getLanRemoteStatus(const BridgeMessage& message);
    void pushRemoteState(const BridgeMessage& message);
    void saveMediaClip(const BridgeMessage& message);
    void setArtNetConfig(const BridgeMessage& message);
    void getArtNetStatus(const BridgeMessage& message);
    void sendArtNetFrame(const BridgeMessage& message);
    void testArtNetFlash(const BridgeMessage& message);
    void checkCloudCrate(const BridgeMessage& message);
    void pullCloudShow(const BridgeMessage& message);
    void syncAudioVault(const BridgeMessage& message);
    void checkAppUpdate(const BridgeMessage& message);

    const std::string appVersion;
    const bool isSelfTest;
    VararVault& vault;
    LocalVararServer& server;
    ArtNetDMX& artNet;
    const BridgeHost host;
};

}  // namespace klv
