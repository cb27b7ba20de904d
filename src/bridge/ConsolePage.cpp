/*
 * Gathers what the host has to say to the console's page and passes it on as scripts through one
 * channel. Input from performers collects in pendingInput and leaves through deliverInput; other
 * statements go straight to evaluate, some only after the first load.
 */
#include "bridge/ConsolePage.h"

#include "bridge/PageScripts.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"

namespace klv {

ConsolePage::ConsolePage(const CoreMIDIBridge& midi, const AudioInputList& audioInputs)
    : midi(midi), audioInputs(audioInputs) {}

// Nothing is replayed here: statements evaluated before the channel was attached are gone.
void ConsolePage::attach(std::shared_ptr<PageChannel> channel) { page = std::move(channel); }

void ConsolePage::loadFinished() {
    // Set before the actions run, so that a whenReady call made inside one of them runs at once.
    consoleReady = true;
    evaluate(midiInputsScript(midi.inputNames()));
    if (!midi.inputNames().empty()) evaluate(connectMidiScript());
    // An action may queue another; that one runs at once, after it.
    std::vector<std::function<void()>> actions = std::move(pendingUrls);
    // A moved-from vector has no guaranteed content; clearing it keeps a later load from running
    // the actions again.
    pendingUrls.clear();
    for (const auto& action : actions) action();
}

void ConsolePage::whenReady(std::function<void()> action) {
    if (consoleReady) {
        action();
        return;
    }
    pendingUrls.push_back(std::move(action));
}

void ConsolePage::midiInputsChanged(const std::vector<std::string>& names) { evaluateIfReady(midiInputsScript(names)); }

void ConsolePage::midiReceived(const std::vector<std::uint8_t>& bytes) {
    if (consoleReady && page) pendingInput += midiBytesScript(bytes);
}

void ConsolePage::midiBatchDelivered() { deliverInput(); }

void ConsolePage::remoteAction(const std::string& action) {
    if (!consoleReady) return;
    // Scripts are joined without a separator, so each must be complete by itself. Waiting MIDI
    // stands before the action and goes out with it.
    pendingInput += remoteActionScript(action);
    deliverInput();
}

void ConsolePage::oscActions(const std::vector<std::string>& actions) {
    if (!consoleReady) return;
    for (const std::string& action : actions) pendingInput += remoteActionScript(action);
    deliverInput();
}

void ConsolePage::deliverInput() {
    if (pendingInput.empty()) return;
    evaluate(pendingInput);
    pendingInput.clear();
}

void ConsolePage::displayDetected(const Dict& display) { evaluateIfReady(displayDetectedScript(display)); }

void ConsolePage::audioInputsChanged() { evaluateIfReady(audioInputsChangedScript(audioInputs.listInputDevices())); }

void ConsolePage::refreshRig() { evaluateIfReady(refreshRigScript()); }

// Unlike refreshRig, this and the statements below do not check consoleReady; a caller that needs
// a loaded page goes through whenReady.
void ConsolePage::checkCrate() { evaluate(crateCheckScript()); }

void ConsolePage::exportShow() { evaluate(exportShowScript()); }

void ConsolePage::blackout() { evaluate(blackoutScript()); }

void ConsolePage::tour() { evaluate(tourScript()); }

void ConsolePage::toggleJamMode() { evaluate(jamModeScript()); }

void ConsolePage::openDeepLink(const std::string& url) { evaluate(openDeepLinkScript(url)); }

void ConsolePage::importShowPackage(const std::string& content) { evaluate(importShowPackageScript(content)); }

void ConsolePage::evaluate(const std::string& script) const {
    if (page) page->evaluate(script);
}

void ConsolePage::evaluateIfReady(const std::string& script) const {
    if (consoleReady) evaluate(script);
}

}  // namespace klv
