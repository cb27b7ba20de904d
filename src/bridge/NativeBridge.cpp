/*
 * Connects the page's requests to the services that carry them out. The constructor fills the
 * dispatcher's table with one handler per method; a request then arrives there with its params,
 * and the handler calls the sender, the vault, the OSC server or the remote server and shapes the
 * answer. Quick answers are returned directly, while slow ones travel in a BridgeReply that the
 * completion settles. Those completions find the bridge through weak_from_this, so it must be
 * owned by a shared_ptr.
 */
#include "bridge/NativeBridge.h"

#include <algorithm>

#include "artnet/ArtNetDMX.h"
#include "bridge/MediaClipUpload.h"
#include "bridge/PageScripts.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "bridge/RigState.h"
#include "bridge/SettingsReply.h"
#include "devices/AudioInputList.h"
#include "osc/OscServer.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {

NativeBridge::NativeBridge(Services services)
    : vault(services.vault),
      server(services.server),
      artNet(services.artNet),
      audioInputs(services.audioInputs),
      rig(services.rig),
      osc(services.osc) {
    // Binding only stores lambdas. None may call weak_from_this before construction ends, since no
    // shared_ptr owns the bridge until then.
    bindCoreMethods();
}

// Handlers capture the bridge by pointer: the dispatcher is a member, so it
// never outlives them. Asynchronous completions hold the bridge weakly.
void NativeBridge::bindCoreMethods() {
    // Rows not bound here, such as openProjector and getDisplays, are answered with "Unknown
    // method" unless another owner binds them on this dispatcher. Binding a method twice trips the
    // assertion in BridgeDispatcher::row.
    BridgeDispatcher& table = dispatcher_;
    table.handle("getRigStatus", [this](const Dict&) { return rig.rigStatusDict(); });
    table.handle("listVaultShows", [this](const Dict&) { return Dict{{"packages", vault.shows().listVaultShows()}}; });
    table.handle("saveVaultShow", [this](const Dict& params) { return saveVaultShow(params); });
    table.handle("getLanRemoteStatus", [this](const Dict&) { return server.lanRemoteStatus(); });
    table.handle("pushRemoteState", [this](const Dict& params) { return pushRemoteState(params); });
    table.handle("saveMediaClip", [this](const Dict& params) { return saveMediaClip(params); });
    table.handleAsync("setArtNetConfig",
                      [this](const Dict& params, BridgeReply reply) { setArtNetConfig(params, std::move(reply)); });
    table.handle("getArtNetStatus", [this](const Dict&) { return artNetStatus(); });
    // The page posts frames with id 0, so the dispatcher discards this result; it only satisfies
    // the handler's signature. The same holds for pushRemoteState.
    table.handle("sendArtNetFrame", [this](const Dict& params) {
        artNet.updateFrame(params);
        return Dict{{"ok", true}};
    });
    table.handle("testArtNetFlash", [this](const Dict&) { return testArtNetFlash(); });
    table.handleAsync("discoverLightingNodes",
                      [this](const Dict& params, BridgeReply reply) { discoverLightingNodes(params, std::move(reply)); });
    table.handle("getSacnConfig", [this](const Dict&) { return artNet.sacnConfig().toDict(); });
    table.handleAsync("setSacnConfig",
                      [this](const Dict& params, BridgeReply reply) { setSacnConfig(params, std::move(reply)); });
    table.handle("getAudioInputs", [this](const Dict&) { return audioInputsReply(audioInputs.listInputDevices()); });
    table.handle("getOscConfig", [this](const Dict&) { return osc.config().toDict(); });
    table.handleAsync("setOscConfig",
                      [this](const Dict& params, BridgeReply reply) { setOscConfig(params, std::move(reply)); });
    table.handle("getOscStatus", [this](const Dict&) { return osc.status(); });
    table.handleAsync("checkCloudCrate", [this](const Dict&, BridgeReply reply) { checkCloudCrate(std::move(reply)); });
    table.handleAsync("pullCloudShow",
                      [this](const Dict& params, BridgeReply reply) { pullCloudShow(params, std::move(reply)); });
    table.handleAsync("syncAudioVault", [this](const Dict&, BridgeReply reply) { syncAudioVault(std::move(reply)); });
    table.handleAsync("checkAppUpdate", [this](const Dict&, BridgeReply reply) { checkAppUpdate(std::move(reply)); });
}

// The page asks for the status far more often than it changes: it is
// written as a script literal once per change of the sender's status value.
EncodedResult NativeBridge::artNetStatus() {
    std::shared_ptr<const Dict> status = artNet.status();
    // Compares pointers, not contents. Holding the encoded status keeps its address from being
    // reused by a newer one, which would make a stale literal look current. A change allocates a
    // new literal, so results already handed out keep their text.
    if (status != encodedArtNetStatus) {
        artNetStatusLiteral = std::make_shared<const std::string>(jsonLiteral(*status));
        encodedArtNetStatus = std::move(status);
    }
    return EncodedResult{artNetStatusLiteral};
}

// A failed save still resolves the promise, so the page has to read "ok". "error" is present only
// when writing failed; a show turned down for another reason gives ok false and an empty slug.
Dict NativeBridge::saveVaultShow(const Dict& params) {
    std::error_code writeFailure;
    std::optional<std::string> slug = vault.shows().saveVaultShow(stringParam(params, "jsonString"), &writeFailure);
    Dict reply{{"ok", slug.has_value()}, {"slug", slug.value_or("")}};
    if (writeFailure) reply["error"] = "The vault could not store the show: " + writeFailure.message();
    return reply;
}

// Accepts the state as JSON text or as a value. Text goes to the server as it came, even if it
// does not parse, but only an object reaches OSC: the text "[1]" updates the server and leaves OSC
// alone. A missing state or a number changes nothing and is still answered with ok.
Dict NativeBridge::pushRemoteState(const Dict& params) {
    const Dict* state = member(params, "state");
    if (state != nullptr && state->is_string()) {
        server.updateRemoteState(state->get<std::string>());
        // With exceptions off, malformed text yields a discarded value, which is_object() turns
        // away.
        const Dict parsed = Dict::parse(state->get<std::string>(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object()) osc.consoleStateChanged(parsed);
    } else if (state != nullptr && (state->is_object() || state->is_array())) {
        std::string serialised = compactJson(*state, "");
        if (!serialised.empty()) server.updateRemoteState(serialised);
        if (state->is_object()) osc.consoleStateChanged(*state);
    }
    return Dict{{"ok", true}};
}

Dict NativeBridge::saveMediaClip(const Dict& params) {
    const MediaClipUpload upload = readMediaClipUpload(params);
    std::optional<std::string> bytes = decodeMediaClipData(upload.dataBase64);
    std::error_code writeFailure;
    // Data that does not decode never reaches the vault and leaves writeFailure unset, so the
    // reply has ok false without an "error". That key tells a disk problem from a bad upload.
    std::optional<std::string> stored =
        bytes ? vault.audioMedia().saveMediaClip(upload.filename, *bytes, &writeFailure) : std::nullopt;
    if (!stored) {
        Dict reply{{"ok", false}, {"filename", ""}, {"url", ""}};
        if (writeFailure) reply["error"] = "The vault could not store the clip: " + writeFailure.message();
        return reply;
    }
    // The URL is built from the name the vault returned, which may differ from the one uploaded.
    return Dict{{"ok", true}, {"filename", *stored}, {"url", mediaClipPath(*stored)}};
}

// The sender takes the page's keys and says what its configuration is now;
// that is what the settings record.
void NativeBridge::setArtNetConfig(const Dict& params, BridgeReply reply) {
    vault.settings().setArtNetConfig(artNet.updateConfig(params));
    rig.changed(RigState::PageRefresh::no);
    // The status is read when the lambda runs, not here, so it can include changes made in
    // between.
    replyWhenSettingsWritten(vault.settings(), std::move(reply), weak_from_this(),
                             [this] { return artNet.statusDict(); });
}

void NativeBridge::setSacnConfig(const Dict& params, BridgeReply reply) {
    const SacnConfig stored = artNet.updateSacnConfig(params);
    vault.settings().setSacnConfig(stored);
    rig.changed(RigState::PageRefresh::no);
    // Captured by value, so the answer is the record this request produced, even if another
    // request has changed the configuration since.
    replyWhenSettingsWritten(vault.settings(), std::move(reply), weak_from_this(),
                             [stored] { return stored.toDict(); });
}

// The record as stored is the answer: what the page sent, sanitised over the
// current one.
void NativeBridge::setOscConfig(const Dict& params, BridgeReply reply) {
    // The running configuration is the base for the page's keys, so it has to be read before
    // configure replaces it.
    const OscConfig config = OscConfig::fromDict(&params, osc.config());
    osc.configure(config);
    vault.settings().setOscConfig(config);
    replyWhenSettingsWritten(vault.settings(), std::move(reply), weak_from_this(),
                             [this] { return vault.settings().oscConfig().toDict(); });
}

Dict NativeBridge::testArtNetFlash() {
    // The flash starts before the status is read, so the reply describes the sender after the
    // request. "flashed" is added to this copy alone and does not appear in getArtNetStatus.
    artNet.testFlash();
    Dict status = artNet.statusDict();
    status["flashed"] = true;
    return status;
}

// The configured address is polled too: a node on another subnet, which the
// broadcast does not reach, answers a poll sent to it.
void NativeBridge::discoverLightingNodes(const Dict& params, BridgeReply reply) {
    const Dict* requested = member(params, "timeoutMs");
    // A missing or unreadable timeout becomes 1500 ms, and others are held between 200 and 5000:
    // 50 gives 200, 9000 gives 5000.
    const std::int64_t timeoutMs =
        std::clamp<std::int64_t>(requested ? lenientInt(*requested).value_or(1500) : 1500, 200, 5000);
    // The callback captures only the reply, which is all it needs to answer, so it has no bridge
    // to lock.
    discovery.discover(artNet.config().host, std::chrono::milliseconds(timeoutMs),
                       [reply](const ArtNetDiscovery::Outcome& outcome) {
                           reply.resolve(ArtNetDiscovery::replyDict(outcome));
                       });
}

void NativeBridge::checkCloudCrate(BridgeReply reply) {
    vault.service().checkCloudCrate([weak = weak_from_this(), reply](std::vector<Dict> shows, bool fromService) {
        auto self = weak.lock();
        // Returning without an answer does not leave the page waiting: once the last copy of the
        // reply is gone, its promise rejects with "Bridge error". The other completions that lock
        // the bridge rely on this too.
        if (!self) return;
        reply.resolve(Dict{{"shows", shows}, {"fromNetwork", fromService}, {"rigStatus", self->rig.rigStatusDict()}});
    });
}

void NativeBridge::pullCloudShow(const Dict& params, BridgeReply reply) {
    vault.service().pullCloudShow(stringParam(params, "id"),
                        [weak = weak_from_this(), reply](std::optional<std::string> showJson) {
                            auto self = weak.lock();
                            if (!self) return;
                            // Reported before rigStatusDict is read, so that the status in the
                            // reply follows the change. This happens for a failed pull as well,
                            // which answers with ok false and an empty packageJson.
                            self->rig.changed(RigState::PageRefresh::no);
                            reply.resolve(Dict{{"ok", showJson.has_value()},
                                               {"packageJson", showJson.value_or("")},
                                               {"rigStatus", self->rig.rigStatusDict()}});
                        });
}

// The two callbacks share one reply: the progress callback sends statements through report, which
// leaves the promise open, and the completion settles it. Progress needs no lock because it uses
// only the reply.
void NativeBridge::syncAudioVault(BridgeReply reply) {
    auto weak = weak_from_this();
    vault.service().syncMissingAudio(
        [weak, reply](int available, int total, const std::string& writeFailure) {
            auto self = weak.lock();
            if (!self) return;
            self->rig.changed(RigState::PageRefresh::no);
            Dict status = self->rig.rigStatusDict();
            // A song that arrived but could not be stored is the user's to
            // know about (a full or read-only disk), not just a lower count.
            status["synced"] = writeFailure.empty();
            // "synced" means that no write failed, not that every song is here: 7 of 10 available
            // without a write failure gives synced true, cached 7, total 10.
            status["cached"] = available;
            status["total"] = total;
            if (!writeFailure.empty()) status["error"] = writeFailure;
            reply.resolve(status);
        },
        [reply](int done, int total) { reply.report(audioSyncProgressScript(done, total)); });
}

void NativeBridge::checkAppUpdate(BridgeReply reply) {
    // The version is read before the check starts, and the completion passes the service's result
    // on unchanged, so it does not need the bridge to be alive.
    vault.service().checkAppUpdate(rig.appVersion(), [reply](Dict result) { reply.resolve(result); });
}

}  // namespace klv
