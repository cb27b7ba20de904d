// What the host's main thread does for one bridge request of
// getArtNetStatus, taken apart, against what the bare baseline handler of the
// round trip does (read the request number, build the resolve statement from
// a fixed reply). No goal: these figures explain the round trip's ratio.
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <string>

#include "artnet/ArtNetDMX.h"
#include "bridge/NativeBridge.h"
#include "bridge/RigState.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "osc/OscServer.h"
#include "server/LocalVararServer.h"
#include "common/AppVersionInfo.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace {

using klv::Dict;

constexpr const char* requestJson = R"({"id":7,"method":"getArtNetStatus","params":{}})";
constexpr const char* replyLiteral =
    R"({"channelCount":16,"enabled":false,"host":"255.255.255.255","lastError":"","masterDimmer":0.85,)"
    R"("mode":"wash4","packetsSent":0,"port":6454,"ready":true,"startChannel":1,"universe":0})";

// The page's message as the web view hands it to the handler.
class PostedMessage {
public:
    PostedMessage() : context(jsc_context_new()), value(jsc_value_new_from_json(context, requestJson)) {}
    ~PostedMessage() {
        g_object_unref(value);
        g_object_unref(context);
    }
    PostedMessage(const PostedMessage&) = delete;
    PostedMessage& operator=(const PostedMessage&) = delete;
    JSCValue* get() const { return value; }

private:
    JSCContext* context;
    JSCValue* value;
};

// The services the bridge reaches, on a scratch vault. The sender runs dry: its
// status costs the same, socket or not.
class HostServices {
public:
    HostServices()
        : vault(klv::VararVault::Options{.webRoot = scratch.path() / "web", .vaultRoot = scratch.path() / "vault"}),
          server(scratch.path() / "web", vault, klv::LocalVararServer::Options{.loopbackCandidates = {0}}),
          artNet(klv::ArtNetDMX::Options{.dryRun = true}),
          midi([](klv::MidiService::Callbacks) { return std::unique_ptr<klv::MidiService>(); }),
          rig(std::string(klv::appVersion), klv::RigState::Owners{vault, server, artNet, midi, sleepLock, audioInputs}),
          osc(server.remotePairing(), [](const std::vector<std::string>&) {}),
          bridge_(std::make_shared<klv::NativeBridge>(
              klv::NativeBridge::Services{vault, server, artNet, audioInputs, rig, osc})) {}
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Takes a page message as the console's view hands it on.
    void receive(const Dict& body) { bridge_->dispatcher().receive(body, page); }
    // The last statement the host evaluated in the page.
    const std::string& lastStatement() const { return statement; }
    klv::ArtNetDMX& sender() { return artNet; }

private:
    const klv::test::TemporaryDirectory scratch;
    klv::VararVault vault;
    klv::LocalVararServer server;
    klv::ArtNetDMX artNet;
    klv::CoreMIDIBridge midi;
    klv::SleepAssertion sleepLock;
    klv::AudioInputList audioInputs;
    klv::RigState rig;
    klv::OscServer osc;
    std::shared_ptr<klv::NativeBridge> bridge_;
    std::string statement;
    const std::shared_ptr<klv::PageChannel> page =
        std::make_shared<klv::PageChannel>([this](const std::string& evaluated) { statement = evaluated; });
};

void BaselineBareHandlerReply(benchmark::State& state) {
    PostedMessage message;
    const std::string reply = replyLiteral;
    for (auto _ : state) {
        JSCValue* id = jsc_value_object_get_property(message.get(), "id");
        const double number = jsc_value_is_number(id) ? jsc_value_to_double(id) : 0;
        g_object_unref(id);
        std::string statement = "window.__klvBridgeResolve && window.__klvBridgeResolve(" +
                                std::to_string(static_cast<long long>(number)) + ", " + reply + ", null);";
        benchmark::DoNotOptimize(statement.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BaselineBareHandlerReply)->UseRealTime();

// The message turned into a Dict, as the console window hands it on.
void HostMessageToDict(benchmark::State& state) {
    PostedMessage message;
    for (auto _ : state) {
        char* json = jsc_value_to_json(message.get(), 0);
        Dict body = Dict::parse(json, nullptr, false);
        g_free(json);
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HostMessageToDict)->UseRealTime();

// The status as a Dict: a copy of the one built by the first read after a
// change. getArtNetStatus answers with the literal built beside it instead.
void HostArtNetStatusDict(benchmark::State& state) {
    HostServices services;
    for (auto _ : state) benchmark::DoNotOptimize(services.sender().statusDict());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HostArtNetStatusDict)->UseRealTime();

// Validation, dispatch, status and reply statement, from the parsed body.
void HostBridgeReceive(benchmark::State& state) {
    HostServices services;
    const Dict body = Dict::parse(requestJson);
    for (auto _ : state) {
        services.receive(body);
        benchmark::DoNotOptimize(services.lastStatement().data());
    }
    if (services.lastStatement().find(R"("packetsSent":0)") == std::string::npos) state.SkipWithError("unexpected reply");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HostBridgeReceive)->UseRealTime();

// The whole of the host's handler, from the posted message to the statement.
void HostHandlerReply(benchmark::State& state) {
    HostServices services;
    PostedMessage message;
    for (auto _ : state) {
        char* json = jsc_value_to_json(message.get(), 0);
        services.receive(Dict::parse(json, nullptr, false));
        g_free(json);
        benchmark::DoNotOptimize(services.lastStatement().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HostHandlerReply)->UseRealTime();

}  // namespace
