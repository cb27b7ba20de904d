#include "bridge/NativeBridge.h"

#include "artnet/ArtNetDMX.h"
#include "bridge/MediaClipUpload.h"
#include "bridge/PageScripts.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {

NativeBridge::NativeBridge(std::string appVersion, bool isSelfTest, VararVault& vault, LocalVararServer& server,
                           ArtNetDMX& artNet, BridgeHost host)
    : appVersion(std::move(appVersion)),
      isSelfTest(isSelfTest),
      vault(vault),
      server(server),
      artNet(artNet),
      host(std::move(host)) {}

const std::vector<NativeBridge::Method>& NativeBridge::dispatchTable() {
    static const std::vector<Method> table{
        {"getRigStatus", &NativeBridge::getRigStatus},
        {"setOfflineMode", &NativeBridge::setOfflineMode},
        {"listVaultShows", &NativeBridge::listVaultShows},
        {"saveVaultShow", &NativeBridge::saveVaultShow},
        {"pushRemoteState", &NativeBridge::pushRemoteState},
        {"saveMediaClip", &NativeBridge::saveMediaClip},
        {"setArtNetConfig", &NativeBridge::setArtNetConfig},
        {"getArtNetStatus", &NativeBridge::getArtNetStatus},
        {"sendArtNetFrame", &NativeBridge::sendArtNetFrame},
        {"testArtNetFlash", &NativeBridge::testArtNetFlash},
        {"checkCloudCrate", &NativeBridge::checkCloudCrate},
        {"pullCloudShow", &NativeBridge::pullCloudShow},
        {"syncAudioVault", &NativeBridge::syncAudioVault},
        {"checkAppUpdate", &NativeBridge::checkAppUpdate},
    };
    return table;
}

std::vector<std::string_view> NativeBridge::methodNames() {
    std::vector<std::string_view> names;
    for (const Method& method : dispatchTable()) names.push_back(method.name);
    return names;
}

void NativeBridge::receive(const Dict& body) {
    if (std::optional<BridgeMessage> message = parseBridgeMessage(body)) dispatch(*message);
}

void NativeBridge::dispatch(const BridgeMessage& message) {
    for (const Method& method : dispatchTable()) {
        if (method.name == message.method) {
            (this->*method.handler)(message);
            return;
        }
    }
    rejectBridge(message.id, "Unknown method: " + message.method);
}

void NativeBridge::resolveBridge(std::int64_t id, const Dict& result) {
    if (id < 1 || !host.evaluateInConsole) return;
    host.evaluateInConsole(resolveScript(id, result));
}

void NativeBridge::rejectBridge(std::int64_t id, const std::string& error) {
    if (id < 1 || !host.evaluateInConsole) return;
    host.evaluateInConsole(rejectScript(id, error));
}

Dict NativeBridge::rigStatusDict() const {
    const RigFacts facts = host.rigFacts ? host.rigFacts() : RigFacts{};
    Dict status = Dict::object();
    status["version"] = appVersion;
    status["offlineMode"] = vault.settings().offlineMode();
    status["cachedAudioCount"] = vault.audioMedia().cachedAudioCount();
    status["totalAudioCount"] = vault.audioMedia().totalAudioCount();
    status["vaultShowsCount"] = vault.shows().vaultShowCount();
    status["displayCount"] = facts.displayCount;
    status["externalProjector"] = facts.displayCount > 1;
    status["preferredDisplayId"] = vault.settings().preferredDisplayId().value_or(0);
    status["projectorOpen"] = facts.projectorOpen;
    status["sleepLocked"] = facts.sleepLocked;
    status["midiCount"] = facts.midiInputs.size();
    status["midiInputs"] = facts.midiInputs;
    status["audioInputsCount"] = facts.audioInputsCount;
    status["lanRemote"] = server.lanRemoteStatus();
    status["artNet"] = artNet.statusDict();
    status["vaultPath"] = vault.vaultRoot().string();
    return status;
}

void NativeBridge::getRigStatus(const BridgeMessage& message) { resolveBridge(message.id, rigStatusDict()); }

void NativeBridge::setOfflineMode(const BridgeMessage& message) {
    vault.settings().setOfflineMode(flagParam(message.params, "offlineMode"));
    if (host.updateWindowSubtitle) host.updateWindowSubtitle();
    resolveBridge(message.id, rigStatusDict());
}

void NativeBridge::listVaultShows(const BridgeMessage& message) {
    resolveBridge(message.id, Dict{{"packages", vault.shows().listVaultShows()}});
}

void NativeBridge::saveVaultShow(const BridgeMessage& message) {
    std::optional<std::string> slug = vault.shows().saveVaultShow(stringParam(message.params, "jsonString"));
    resolveBridge(message.id, Dict{{"ok", slug.has_value()}, {"slug", slug.value_or("")}});
}

void NativeBridge::pushRemoteState(const BridgeMessage& message) {
    const Dict* state = member(message.params, "state");
    if (state != nullptr && state->is_string()) {
        server.updateRemoteState(state->get<std::string>());
    } else if (state != nullptr && (state->is_object() || state->is_array())) {
        std::string serialised = compactJson(*state, "");
        if (!serialised.empty()) server.updateRemoteState(serialised);
    }
    resolveBridge(message.id, Dict{{"ok", true}});
}

void NativeBridge::saveMediaClip(const BridgeMessage& message) {
    const Dict failure{{"ok", false}, {"filename", ""}, {"url", ""}};
    const MediaClipUpload upload = readMediaClipUpload(message.params);
    std::optional<std::string> bytes = decodeMediaClipData(upload.dataBase64);
    std::optional<std::string> stored =
        bytes ? vault.audioMedia().saveMediaClip(upload.filename, *bytes) : std::nullopt;
    if (!stored) {
        resolveBridge(message.id, failure);
        return;
    }
    resolveBridge(message.id, Dict{{"ok", true}, {"filename", *stored}, {"url", mediaClipPath(*stored)}});
}

void NativeBridge::setArtNetConfig(const BridgeMessage& message) {
    artNet.updateConfig(message.params);
    vault.settings().artNetConfigChanged();
    if (host.updateWindowSubtitle) host.updateWindowSubtitle();
    resolveBridge(message.id, artNet.statusDict());
}

void NativeBridge::getArtNetStatus(const BridgeMessage& message) { resolveBridge(message.id, artNet.statusDict()); }

void NativeBridge::sendArtNetFrame(const BridgeMessage& message) {
    artNet.updateFrame(message.params);
    resolveBridge(message.id, Dict{{"ok", true}});
}

void NativeBridge::testArtNetFlash(const BridgeMessage& message) {
    artNet.testFlash();
    Dict status = artNet.statusDict();
    status["flashed"] = true;
    resolveBridge(message.id, status);
}

// The asynchronous methods below keep the request number with their
// completion and do nothing once the bridge is gone.

void NativeBridge::checkCloudCrate(const BridgeMessage& message) {
    vault.service().checkCloudCrate([weak = weak_from_this(), id = message.id](std::vector<Dict> shows, bool fromService) {
        auto self = weak.lock();
        if (!self) return;
        self->resolveBridge(id, Dict{{"shows", shows}, {"fromNetwork", fromService}, {"rigStatus", self->rigStatusDict()}});
    });
}

void NativeBridge::pullCloudShow(const BridgeMessage& message) {
    vault.service().pullCloudShow(stringParam(message.params, "id"),
                                  [weak = weak_from_this(), id = message.id](std::optional<std::string> showJson) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      if (self->host.updateWindowSubtitle) self->host.updateWindowSubtitle();
                                      self->resolveBridge(id, Dict{{"ok", showJson.has_value()},
                                                                   {"packageJson", showJson.value_or("")},
                                                                   {"rigStatus", self->rigStatusDict()}});
                                  });
}

void NativeBridge::syncAudioVault(const BridgeMessage& message) {
    auto weak = weak_from_this();
    vault.service().syncMissingAudio(
        [weak, id = message.id](int available, int total) {
            auto self = weak.lock();
            if (!self) return;
            if (self->host.updateWindowSubtitle) self->host.updateWindowSubtitle();
            Dict status = self->rigStatusDict();
            status["synced"] = true;
            status["cached"] = available;
            status["total"] = total;
            self->resolveBridge(id, status);
        },
        [weak](int done, int total) {
            if (auto self = weak.lock(); self && self->host.evaluateInConsole) {
                self->host.evaluateInConsole(audioSyncProgressScript(done, total));
            }
        });
}

void NativeBridge::checkAppUpdate(const BridgeMessage& message) {
    vault.service().checkAppUpdate(appVersion, [weak = weak_from_this(), id = message.id](Dict result) {
        if (auto self = weak.lock()) self->resolveBridge(id, result);
    });
}

}  // namespace klv
