/*
 * Opens the console window, loads the page into it and carries device state to that page as
 * scripts. Creating the window gathers the user scripts, wires the page's messages to the bridge
 * and starts the load; the end of the load sets consoleReady, sends the MIDI inputs and releases
 * the URLs that waited. MIDI and remote events are dropped until that flag is set, whereas
 * evaluateInConsole asks only for a window. The bridge, the MIDI bridge and the displays must
 * exist before the window is created, because creation uses them directly.
 */
#include "app/AppDelegate.h"
#include "app/ConsoleStorageChannel.h"
#include "app/ConsoleWindow.h"
#include "app/Resources.h"
#include "app/WebEngine.h"
#include "app/WindowSubtitle.h"
#include "artnet/ArtNetDMX.h"
#include "common/MainThread.h"
#include "display/DisplayController.h"
#include "display/HostOrigin.h"
#include "devices/AudioDevices.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "vault/VararVault.h"
#include "bridge/NativeBridge.h"
#include "bridge/PageScripts.h"
#include "common/JsonLiteral.h"
#include "server/LocalVararServer.h"

namespace klv {
std::string AppDelegate::userScript() const {
    // The method and input lists are read at the time of the call, so a method bound later is
    // missing from a script already built.
    return consoleUserScript(bundledResourceText("ConsoleUserScript.js"), appVersion,
                             bridge->dispatcher().answeredMethods(), midiBridge->inputNames());
}

std::string AppDelegate::consoleURL() const {
    std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + "/visuals.html";
    if (isSelfTest) url += "?notour=1";
    return url;
}

void AppDelegate::createConsoleWindow() {
    // Made before the window, which is given a reference to it.
    webDataStore = std::make_unique<WebEngine>(isSelfTest);
    std::vector<std::string> userScripts{userScript()};
    if (!isSelfTest) {
        consoleStorage = std::make_unique<ConsoleStorageChannel>(vault->consoleStorage(), loopbackOrigin(serverPort));
        // First, so the storage is seeded before any of the page's scripts reads it.
        userScripts.insert(userScripts.begin(), consoleStorage->userScript(bundledResourceText("ConsoleStorage.js")));
    }
    consoleWindow = std::make_unique<ConsoleWindow>(
        application, *webDataStore, loopbackOrigin(serverPort), userScripts,
        ConsoleWindow::Callbacks{
            .onBridgeMessage = [this](const Dict& body) { bridge->receive(body); },
            .onLoadFinished = [this] { onConsoleLoadFinished(); },
            .onCloseRequested =
                [this] {
                    // A self-test ignores the request and runs on. Otherwise the displays hear of
                    // the close before the quit begins.
                    if (isSelfTest) return;
                    displays->consoleWindowWillClose();
                    terminate();
                },
        });
    // Replies reach the page straight from the bridge, not through the controller.
    bridge->page()->attach([window = consoleWindow.get()](const std::string& script) { window->evaluate(script); });
    if (consoleStorage) consoleStorage->listen(consoleWindow->webView());
    attachConsoleToDisplays();
    updateWindowSubtitle();
    // Loaded last, once replies, storage and displays are attached, so that the page's first
    // messages find them in place.
    consoleWindow->load(consoleURL());
    // Off the path of the page's first device listing and of the self-test's report.
    audioLibraryLoader = std::jthread([] { AudioDevices::loadClientLibrary(); });
    if (!isSelfTest) consoleWindow->present();
}

void AppDelegate::onConsoleLoadFinished() {
    consoleReady = true;
    // Input changes that came before the flag was set never reached the page; the full list sent
    // here makes up for them.
    evaluateInConsole(midiInputsScript(midiBridge->inputNames()));
    if (!midiBridge->inputNames().empty()) evaluateInConsole(connectMidiScript());
    deliverPendingUrls();
    if (isSelfTest) runSelfTestProbe(0);
}

void AppDelegate::setupMidiCallbacks() {
    midiBridge->onInputsChanged = [this](const std::vector<std::string>& names) {
        // The subtitle follows the change even when there is no loaded page to tell.
        updateWindowSubtitle();
        if (consoleReady && consoleWindow) consoleWindow->evaluate(midiInputsScript(names));
    };
    // Before the console is ready, messages are dropped. A batch reaches the
    // page in one evaluation, its messages in order: a burst of notes costs
    // the page one script run instead of one per note.
    midiBridge->onMidiBytes = [this](const MidiMessage& bytes) {
        if (consoleReady && consoleWindow) pendingMidiScript += midiBytesScript(bytes);
    };
    midiBridge->onBatchDelivered = [this] {
        // Nothing has gathered when the whole batch came before the console was ready.
        if (pendingMidiScript.empty()) return;
        evaluateInConsole(pendingMidiScript);
        // Without this the next batch would deliver these messages again.
        pendingMidiScript.clear();
    };
}

void AppDelegate::setupRemoteCallbacks() {
    server->setOnRemoteAction([this](const std::string& action) {
        // An action that comes before the page is ready is lost, not queued as URLs are.
        if (consoleReady && consoleWindow) consoleWindow->evaluate(remoteActionScript(action));
    });
}

void AppDelegate::evaluateInConsole(const std::string& script) {
    // Drops the script when there is no window. It does not test consoleReady, so a caller that
    // needs the loaded page has to do so itself.
    if (consoleWindow) consoleWindow->evaluate(script);
}

void AppDelegate::updateWindowSubtitle() {
    // Deferred to a later turn, so it shows the state once the current event is handled.
    postToMainThread([this] {
        // Tested when the deferred call runs, not when the update was asked for.
        if (!consoleWindow || !vault) return;
        SubtitleFacts facts;
        facts.offlineMode = vault->settings().offlineMode();
        facts.displayCount = displayCount();
        facts.cachedAudioCount = vault->audioMedia().cachedAudioCount();
        facts.totalAudioCount = vault->audioMedia().totalAudioCount();
        facts.midiInputCount = static_cast<int>(midiBridge->inputNames().size());
        const Dict lanStatus = server->lanRemoteStatus();
        facts.lanRemoteEnabled = lanStatus.value("enabled", false);
        const ArtNetConfig lighting = artNet->config();
        // With output off the universe keeps its default in the facts, whatever the configuration
        // holds.
        if (lighting.enabled) facts.dmxUniverse = lighting.universe;
        consoleWindow->setSubtitle(windowSubtitle(facts));
    });
}

RigFacts AppDelegate::rigFacts() const {
    RigFacts facts;
    // The facts are functions, so a reader gets the state at the moment it asks. Those that
    // capture this controller must not be called after it is gone.
    facts.displayCount = [this] { return displayCount(); };
    facts.projectorOpen = [this] { return projectorOpen(); };
    facts.sleepLocked = [this] { return sleepLock->isLocked(); };
    facts.midiInputs = [this] { return midiBridge->inputNames(); };
    facts.audioInputsCount = [] { return static_cast<int>(AudioDevices::listInputDevices().size()); };
    return facts;
}

}  // namespace klv
