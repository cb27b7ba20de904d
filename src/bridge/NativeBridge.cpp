#include "bridge/NativeBridge.h"

#include "common/LenientValues.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {

NativeBridge::NativeBridge(std::string appVersion, bool isSelfTest, VararVault& vault, LocalVararServer& server,
                           BridgeHost host)
    : appVersion(std::move(appVersion)), isSelfTest(isSelfTest), vault(vault), server(server), host(std::move(host)) {}

const std::vector<NativeBridge::Method>& NativeBridge::dispatchTable() {
    static const std::vector<Method> table{
        {"getRigStatus", &NativeBridge::getRigStatus},
        {"setOfflineMode", &NativeBridge::setOfflineMode},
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
    status["offlineMode"] = vault.offlineMode();
    status["displayCount"] = facts.displayCount;
    status["externalProjector"] = facts.displayCount > 1;
    status["preferredDisplayId"] = vault.preferredDisplayId().value_or(0);
    status["projectorOpen"] = facts.projectorOpen;
    status["sleepLocked"] = facts.sleepLocked;
    status["midiCount"] = facts.midiInputs.size();
    status["midiInputs"] = facts.midiInputs;
    status["audioInputsCount"] = facts.audioInputsCount;
    status["vaultPath"] = vault.vaultRoot().string();
    return status;
}

void NativeBridge::getRigStatus(const BridgeMessage& message) { resolveBridge(message.id, rigStatusDict()); }

void NativeBridge::setOfflineMode(const BridgeMessage& message) {
    vault.setOfflineMode(flagParam(message.params, "offlineMode"));
    if (host.updateWindowSubtitle) host.updateWindowSubtitle();
    resolveBridge(message.id, rigStatusDict());
}

}  // namespace klv
