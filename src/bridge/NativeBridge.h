/*
 * Declares the object that ties a method table to the services its handlers work on. Handlers that
 * need parameters take them as a Dict. Those returning a Dict or EncodedResult have their answer
 * ready when they return, while those given a BridgeReply answer through it instead of by return
 * value.
 */
#pragma once

#include <memory>
#include <string>

#include "artnet/ArtNetDiscovery.h"
#include "bridge/BridgeDispatcher.h"
#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class AudioInputList;
class LocalVararServer;
class OscServer;
class RigState;
class VararVault;

// The host side of the native bridge: owns the method table and answers the
// methods of the core services (vault, server, Art-Net sender). Windowing
// services bind their own methods into `dispatcher()`.
class NativeBridge : public std::enable_shared_from_this<NativeBridge> {
public:
    // Holds references only, so each service must outlive the bridge built from it.
    struct Services {
        VararVault& vault;
        LocalVararServer& server;
        ArtNetDMX& artNet;
        const AudioInputList& audioInputs;
        RigState& rig;
        OscServer& osc;
    };

    // No shared_ptr owns the object while this runs: weak_from_this() is still empty and
    // shared_from_this() throws, so anything needing either must wait until construction is done.
    explicit NativeBridge(Services services);
    NativeBridge(const NativeBridge&) = delete;
    NativeBridge& operator=(const NativeBridge&) = delete;

    BridgeDispatcher& dispatcher() { return dispatcher_; }

private:
    void bindCoreMethods();

    EncodedResult artNetStatus();
    Dict saveVaultShow(const Dict& params);
    Dict pushRemoteState(const Dict& params);
    Dict saveMediaClip(const Dict& params);
    void setArtNetConfig(const Dict& params, BridgeReply reply);
    void setOscConfig(const Dict& params, BridgeReply reply);
    Dict testArtNetFlash();
    void setSacnConfig(const Dict& params, BridgeReply reply);
    void discoverLightingNodes(const Dict& params, BridgeReply reply);
    void checkCloudCrate(BridgeReply reply);
    void pullCloudShow(const Dict& params, BridgeReply reply);
    void syncAudioVault(BridgeReply reply);
    void checkAppUpdate(BridgeReply reply);

    VararVault& vault;
    LocalVararServer& server;
    ArtNetDMX& artNet;
    const AudioInputList& audioInputs;
    RigState& rig;
    OscServer& osc;
    std::shared_ptr<const Dict> encodedArtNetStatus;
    std::shared_ptr<const std::string> artNetStatusLiteral;
    ArtNetDiscovery discovery;
    // Declared last, so it is destroyed first, before the discovery and cached status declared
    // above it.
    BridgeDispatcher dispatcher_;
};

}  // namespace klv
