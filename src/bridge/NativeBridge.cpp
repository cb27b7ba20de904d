#include "bridge/NativeBridge.h"

#include "artnet/ArtNetDMX.h"
#include "bridge/MediaClipUpload.h"
#include "bridge/PageScripts.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "common/MainThread.h"
#include "devices/AudioDevices.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {

NativeBridge::NativeBridge(std::string appVersion, bool isSelfTest, Services services, BridgeHost host,
                           std::shared_ptr<PageChannel> page)
    : appVersion(std::move(appVersion)),
      isSelfTest(isSelfTest),
      vault(services.vault),
      server(services.server),
      artNet(services.artNet),
      host(std::move(host)),
      dispatcher_(std::move(page)) {
    bindCoreMethods();
}

// Handlers capture the bridge by pointer: the dispatcher is a member, so it
// never outlives them. Asynchronous completions hold the bridge weakly.
void NativeBridge::bindCoreMethods() {
    BridgeDispatcher& table = dispatcher_;
    table.handle("getRigStatus", [this](const Dict&) { return rigStatusDict(); });
    table.handleAsync("setOfflineMode",
                      [this](const Dict& params, BridgeReply reply) { setOfflineMode(params, std::move(reply)); });
    table.handle("listVaultShows", [this](const Dict&) { return Dict{{"packages", vault.shows().listVaultShows()}}; });
    table.handle("saveVaultShow", [this](const Dict& params) { return saveVaultShow(params); });
    table.handleAsync("setLanRemote",
                      [this](const Dict& params, BridgeReply reply) { setLanRemote(params, std::move(reply)); });
    table.handle("getLanRemoteStatus", [this](const Dict&) { return server.lanRemoteStatus(); });
    table.handle("pushRemoteState", [this](const Dict& params) { return pushRemoteState(params); });
    table.handle("saveMediaClip", [this](const Dict& params) { return saveMediaClip(params); });
    table.handleAsync("setArtNetConfig",
                      [this](const Dict& params, BridgeReply reply) { setArtNetConfig(params, std::move(reply)); });
    table.handle("getArtNetStatus", [this](const Dict&) { return EncodedResult{artNet.statusLiteral()}; });
    table.handle("sendArtNetFrame", [this](const Dict& params) {
        artNet.updateFrame(params);
        return Dict{{"ok", true}};
    });
    table.handle("testArtNetFlash", [this](const Dict&) { return testArtNetFlash(); });
    table.handle("getAudioInputs", [](const Dict&) {
        const std::vector<Dict> devices = AudioDevices::listInputDevices();
        return Dict{{"devices", devices}, {"inputs", devices}, {"count", devices.size()}};
    });
    table.handleAsync("checkCloudCrate", [this](const Dict&, BridgeReply reply) { checkCloudCrate(std::move(reply)); });
    table.handleAsync("pullCloudShow",
                      [this](const Dict& params, BridgeReply reply) { pullCloudShow(params, std::move(reply)); });
    table.handleAsync("syncAudioVault", [this](const Dict&, BridgeReply reply) { syncAudioVault(std::move(reply)); });
    table.handleAsync("checkAppUpdate", [this](const Dict&, BridgeReply reply) { checkAppUpdate(std::move(reply)); });
}

void NativeBridge::updateWindowSubtitle() const {
    if (host.updateWindowSubtitle) host.updateWindowSubtitle();
}

namespace {

template <typename Value>
Value read(const std::function<Value()>& reader) {
    return reader ? reader() : Value{};
}

}  // namespace

Dict NativeBridge::rigStatusDict() const {
    const RigFacts& rig = host.rigFacts;
    // One count serves both display keys.
    const int displayCount = read(rig.displayCount);
    Dict status = Dict::object();
    status["version"] = appVersion;
    status["offlineMode"] = vault.settings().offlineMode();
    status["cachedAudioCount"] = vault.audioMedia().cachedAudioCount();
    status["totalAudioCount"] = vault.audioMedia().totalAudioCount();
    status["vaultShowsCount"] = vault.shows().vaultShowCount();
    status["displayCount"] = displayCount;
    status["externalProjector"] = displayCount > 1;
    status["preferredDisplayId"] = vault.settings().preferredDisplayId().value_or(0);
    status["projectorOpen"] = read(rig.projectorOpen);
    status["sleepLocked"] = read(rig.sleepLocked);
    status["midiCount"] = read(rig.midiInputs).size();
    status["midiInputs"] = read(rig.midiInputs);
    status["audioInputsCount"] = read(rig.audioInputsCount);
    status["lanRemote"] = server.lanRemoteStatus();
    status["artNet"] = artNet.statusDict();
    status["vaultPath"] = vault.vaultRoot().string();
    return status;
}

void NativeBridge::replyWhenSettingsWritten(BridgeReply reply, std::function<Dict()> status) {
    vault.settings().whenWritten([weak = weak_from_this(), reply, status = std::move(status)](std::string failure) {
        postToMainThread([weak, reply, status, failure = std::move(failure)] {
            if (weak.expired()) return;
            Dict answer = status();
            if (!failure.empty()) answer["error"] = "The settings could not be saved: " + failure;
            reply.resolve(answer);
        });
    });
}

void NativeBridge::setOfflineMode(const Dict& params, BridgeReply reply) {
    vault.settings().setOfflineMode(flagParam(params, "offlineMode"));
    updateWindowSubtitle();
    replyWhenSettingsWritten(std::move(reply), [this] { return rigStatusDict(); });
}

Dict NativeBridge::saveVaultShow(const Dict& params) {
    std::error_code writeFailure;
    std::optional<std::string> slug = vault.shows().saveVaultShow(stringParam(params, "jsonString"), &writeFailure);
    Dict reply{{"ok", slug.has_value()}, {"slug", slug.value_or("")}};
    if (writeFailure) reply["error"] = "The vault could not store the show: " + writeFailure.message();
    return reply;
}

void NativeBridge::setLanRemote(const Dict& params, BridgeReply reply) {
    // The self-test never opens a network port.
    if (isSelfTest) {
        reply.resolve(Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}});
        return;
    }
    const Dict status = server.setLanRemoteEnabled(flagParam(params, "enabled"));
    const Dict* enabled = member(status, "enabled");
    vault.settings().setLanRemoteEnabled(enabled != nullptr && enabled->is_boolean() && enabled->get<bool>());
    updateWindowSubtitle();
    replyWhenSettingsWritten(std::move(reply), [status] { return status; });
}

Dict NativeBridge::pushRemoteState(const Dict& params) {
    const Dict* state = member(params, "state");
    if (state != nullptr && state->is_string()) {
        server.updateRemoteState(state->get<std::string>());
    } else if (state != nullptr && (state->is_object() || state->is_array())) {
        std::string serialised = compactJson(*state, "");
        if (!serialised.empty()) server.updateRemoteState(serialised);
    }
    return Dict{{"ok", true}};
}

Dict NativeBridge::saveMediaClip(const Dict& params) {
    const MediaClipUpload upload = readMediaClipUpload(params);
    std::optional<std::string> bytes = decodeMediaClipData(upload.dataBase64);
    std::error_code writeFailure;
    std::optional<std::string> stored =
        bytes ? vault.audioMedia().saveMediaClip(upload.filename, *bytes, &writeFailure) : std::nullopt;
    if (!stored) {
        Dict reply{{"ok", false}, {"filename", ""}, {"url", ""}};
        if (writeFailure) reply["error"] = "The vault could not store the clip: " + writeFailure.message();
        return reply;
    }
    return Dict{{"ok", true}, {"filename", *stored}, {"url", mediaClipPath(*stored)}};
}

void NativeBridge::setArtNetConfig(const Dict& params, BridgeReply reply) {
    artNet.updateConfig(params);
    vault.settings().artNetConfigChanged();
    updateWindowSubtitle();
    replyWhenSettingsWritten(std::move(reply), [this] { return artNet.statusDict(); });
}

Dict NativeBridge::testArtNetFlash() {
    artNet.testFlash();
    Dict status = artNet.statusDict();
    status["flashed"] = true;
    return status;
}

void NativeBridge::checkCloudCrate(BridgeReply reply) {
    vault.service().checkCloudCrate([weak = weak_from_this(), reply](std::vector<Dict> shows, bool fromService) {
        auto self = weak.lock();
        if (!self) return;
        reply.resolve(Dict{{"shows", shows}, {"fromNetwork", fromService}, {"rigStatus", self->rigStatusDict()}});
    });
}

void NativeBridge::pullCloudShow(const Dict& params, BridgeReply reply) {
    vault.service().pullCloudShow(stringParam(params, "id"),
                        [weak = weak_from_this(), reply](std::optional<std::string> showJson) {
                            auto self = weak.lock();
                            if (!self) return;
                            self->updateWindowSubtitle();
                            reply.resolve(Dict{{"ok", showJson.has_value()},
                                               {"packageJson", showJson.value_or("")},
                                               {"rigStatus", self->rigStatusDict()}});
                        });
}

void NativeBridge::syncAudioVault(BridgeReply reply) {
    auto weak = weak_from_this();
    vault.service().syncMissingAudio(
        [weak, reply](int available, int total, const std::string& writeFailure) {
            auto self = weak.lock();
            if (!self) return;
            self->updateWindowSubtitle();
            Dict status = self->rigStatusDict();
            // A song that arrived but could not be stored is the user's to
            // know about (a full or read-only disk), not just a lower count.
            status["synced"] = writeFailure.empty();
            status["cached"] = available;
            status["total"] = total;
            if (!writeFailure.empty()) status["error"] = writeFailure;
            reply.resolve(status);
        },
        [page = std::weak_ptr<PageChannel>(page())](int done, int total) {
            if (auto channel = page.lock()) channel->evaluate(audioSyncProgressScript(done, total));
        });
}

void NativeBridge::checkAppUpdate(BridgeReply reply) {
    vault.service().checkAppUpdate(appVersion, [reply](Dict result) { reply.resolve(result); });
}

}  // namespace klv
