/*
 * Drives the self-test as a chain of main-thread callbacks: a watchdog is armed at construction,
 * runProbe polls the page, and verifyHealthAndExit asks the server and prints the report. Each
 * path to the end goes through printFinalLine, so whichever finishes first decides the output.
 * Callbacks capture this object, which therefore has to outlive the run.
 */
#include "app/SelfTest.h"

#include "app/ConsoleWindow.h"
#include "app/HealthRequest.h"
#include "app/ProcessExit.h"
#include "app/Resources.h"
#include "artnet/ArtNetDMX.h"
#include "bridge/RigState.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "common/Loopback.h"
#include "common/MainThread.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

constexpr auto selfTestWatchdog = std::chrono::seconds(14);
constexpr auto probeInterval = std::chrono::milliseconds(150);
// Attempts count from 0, so up to 41 probes run with 40 pauses of 150 ms between them: 6 s of
// waiting, which fits within the 14 s watchdog.
constexpr int lastProbeAttempt = 40;
// Longer than the watchdog, so a server that never answers is reported as a self-test timeout.
constexpr auto healthCheckTimeout = std::chrono::seconds(60);

Dict valueOr(const Dict& source, std::string_view key, Dict fallback) {
    const Dict* value = member(source, key);
    return value != nullptr ? *value : fallback;
}

}  // namespace

SelfTest::SelfTest(ConsoleWindow& console, const RigState& rig, ArtNetDMX& artNet, LocalVararServer& server,
                   std::uint16_t serverPort)
    : console(console), rig(rig), artNet(artNet), server(server), serverPort(serverPort) {
    // The callback captures nothing and does nothing once another path has printed the final line.
    postToMainThreadAfter(selfTestWatchdog,
                          [] { finishWithLine(R"({"ok":false,"error":"Self-test timed out"})", 1); });
}

// Defined here because destroying the unique_ptr needs the complete HealthRequest type, which the
// header only declares.
SelfTest::~SelfTest() = default;

void SelfTest::runProbe(int attempt) {
    static const std::string probe = bundledResourceText("SelfTestProbe.js");
    console.evaluate(probe, [this, attempt](std::optional<Dict> result, std::optional<std::string> error) {
        if (result && result->is_object()) {
            const Dict* ready = member(*result, "ready");
            // Only a boolean true counts as ready; a number or a string leads to another attempt.
            if (ready != nullptr && ready->is_boolean() && ready->get<bool>()) {
                verifyHealthAndExit(*result);
                return;
            }
        }
        if (attempt >= lastProbeAttempt) {
            const std::string message = error ? *error : "Console globals not initialized";
            finishWithLine("{\"ok\":false,\"error\":" + jsonLiteral(Dict{{"msg", message}}) + "}", 1);
            return;
        }
        // A script error is retried like a page that is not ready, and its text is reported only
        // if it comes with the last attempt.
        postToMainThreadAfter(probeInterval, [this, attempt] { runProbe(attempt + 1); });
    });
}

void SelfTest::verifyHealthAndExit(const Dict& jsReport) {
    const std::string healthURL = loopbackOrigin(serverPort) + "/__klv_health";
    // Rig and Art-Net state are taken before the request and copied into the callback, so the
    // report shows them as they were at this point.
    const Dict rigStatus = rig.rigStatusDict();
    const bool artNetReady = artNet.isReady();
    // The answer is judged on the main thread, where the result line is printed.
    healthRequest = std::make_unique<HealthRequest>(
        healthURL, VararVault::userAgent(), healthCheckTimeout, [=, this](const HttpResult& result) {
            // Without a status there is no body to parse. Malformed JSON gives a discarded value
            // instead of an exception, and the object check below rejects it.
            Dict health = result.status ? Dict::parse(result.body, nullptr, /*allow_exceptions=*/false) : Dict();
            const Dict* ok = member(health, "ok");
            if (!health.is_object() || ok == nullptr || !ok->is_boolean() || !ok->get<bool>()) {
                const std::string reason = result.status ? "unknown" : result.error;
                finishWithLine("{\"ok\":false,\"error\":" + jsonLiteral("Health check failed: " + reason) + "}", 1);
                return;
            }
            Dict report{
                {"ok", true},
                {"version", rigStatus["version"]},
                {"port", serverPort},
                {"vaultShows", valueOr(health, "vaultShows", 0)},
                {"cachedAudio", valueOr(health, "cachedAudio", 0)},
                {"totalAudio", valueOr(health, "totalAudio", 0)},
                {"webViewReady", valueOr(jsReport, "ready", false)},
                {"midiPolyfill", valueOr(jsReport, "midiPolyfill", false)},
                {"scenes", valueOr(jsReport, "scenes", 0)},
                {"gpuScenesCount", valueOr(jsReport, "gpuScenesCount", 0)},
                {"jamRecipesCount", valueOr(jsReport, "jamRecipesCount", 0)},
                {"projectName", valueOr(jsReport, "projectName", "")},
                {"artNetReady", artNetReady},
                {"audioInputsCount", rigStatus["audioInputsCount"]},
                {"displaysCount", rigStatus["displayCount"]},
                {"lanRemoteSupported", true},
            };
            // The exit is claimed before the services stop, so no other path can add a second line
            // meanwhile. From here on finishWithLine no longer ends the process, so this path has
            // to reach exitProcess itself.
            if (!printFinalLine(compactJson(report, R"({"ok":true})"))) return;
            artNet.shutdown();
            server.stop();
            exitProcess(0);
        });
}

}  // namespace klv
