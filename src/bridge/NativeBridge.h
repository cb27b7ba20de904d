#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeDispatcher.h"
#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class LocalVararServer;
class VararVault;

// Where the rig status reads the windowing side of the host: each reader is
// called when its key is filled, so the report shows the rig at that moment.
struct RigFacts {
    std::function<int()> displayCount;
    std::function<bool()> projectorOpen;
    std::function<bool()> sleepLocked;
    std::function<std::vector<std::string>()> midiInputs;
    std::function<int()> audioInputsCount;
};

// The controller's side of the bridge that the core methods reach back into.
struct BridgeHost {
    RigFacts rigFacts;
    std::function<void()> updateWindowSubtitle;
};

// The host side of the native bridge: owns the method table and answers the
// methods of the core services (vault, server, Art-Net sender). Windowing
// services bind their own methods into `dispatcher()`.
class NativeBridge : public std::enable_shared_from_this<NativeBridge> {
public:
    struct Services {
        VararVault& vault;
        LocalVararServer& server;
        ArtNetDMX& artNet;
    };

    NativeBridge(std::string appVersion, bool isSelfTest, Services services, BridgeHost host,
                 std::shared_ptr<PageChannel> page);
    NativeBridge(const NativeBridge&) = delete;
    NativeBridge& operator=(const NativeBridge&) = delete;

    BridgeDispatcher& dispatcher() { return dispatcher_; }
    const std::shared_ptr<PageChannel>& page() const { return dispatcher_.page(); }
    void receive(const Dict& body) { dispatcher_.receive(body); }

    Dict rigStatusDict() const;
    // Answers `reply` with what `status` reads once every setting assigned so
    // far is on disk; when the last write failed, the answer carries why in
    // "error", so that a setting lost for the next start is not reported as
    // kept. `status` runs on the main thread, and only while the bridge lives.
    void replyWhenSettingsWritten(BridgeReply reply, std::function<Dict()> status);

private:
    void bindCoreMethods();

    void setOfflineMode(const Dict& params, BridgeReply reply);
    Dict saveVaultShow(const Dict& params);
    void setLanRemote(const Dict& params, BridgeReply reply);
    Dict pushRemoteState(const Dict& params);
    Dict saveMediaClip(const Dict& params);
    void setArtNetConfig(const Dict& params, BridgeReply reply);
    Dict testArtNetFlash();
    void checkCloudCrate(BridgeReply reply);
    void pullCloudShow(const Dict& params, BridgeReply reply);
    void syncAudioVault(BridgeReply reply);
    void checkAppUpdate(BridgeReply reply);
    void updateWindowSubtitle() const;

    const std::string appVersion;
    const bool isSelfTest;
    VararVault& vault;
    LocalVararServer& server;
    ArtNetDMX& artNet;
    const BridgeHost host;
    BridgeDispatcher dispatcher_;
};

}  // namespace klv
