/*
 * Builds the JavaScript that the host runs in the page, without running any of it: a caller
 * evaluates the returned strings. One function fills the placeholders of a script template, and
 * the others give short statements, many of them written as a chain of && tests that ends quietly
 * when the target is missing. Strings and structures from the host pass through jsonLiteral, so
 * quotes or line breaks in them cannot end the surrounding statement early.
 */
#include "bridge/PageScripts.h"

#include "bridge/BridgeMethods.h"
#include "common/JsonLiteral.h"

namespace klv {
namespace {

// Works in place from left to right. The placeholder must not be empty, because find would then
// match at each position and the loop would not end.
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), value);
        // Steps over the inserted value, so a value containing its own placeholder is not expanded
        // again. In "a__X__b" with value "12", the match at 1 gives "a12b" and the search resumes
        // at 3.
        at += value.size();
    }
}

}  // namespace

std::string consoleUserScript(std::string scriptTemplate, const std::string& appVersion,
                              const std::vector<std::string>& answeredMethods,
                              const std::vector<std::string>& midiInputNames) {
    // Each pass searches the whole text again, including values inserted by earlier passes, so the
    // order matters if a value holds the text of a later placeholder.
    replaceAll(scriptTemplate, "__KLV_APP_VERSION__", jsonLiteral(appVersion));
    replaceAll(scriptTemplate, "__KLV_BRIDGE_METHODS__", jsonLiteral(answeredMethods));
    // Inserted as script source; passing it through jsonLiteral would leave a quoted string in its
    // place.
    replaceAll(scriptTemplate, "__KLV_BRIDGE_OBJECT__", pageBridgeObjectScript(bridgeMethodSpecs()));
    replaceAll(scriptTemplate, "__KLV_MIDI_INPUT_NAMES__", jsonLiteral(midiInputNames));
    replaceAll(scriptTemplate, "__KLV_MAX_JSON_DEPTH__", std::to_string(maxJsonDepth));
    return scriptTemplate;
}

std::string midiInputsScript(const std::vector<std::string>& names) {
    return "window.__klvMidiSetInputs && window.__klvMidiSetInputs(" + jsonLiteral(names) + ");";
}

std::string midiBytesScript(const std::vector<std::uint8_t>& bytes) {
    return "window.__klvMidiReceive && window.__klvMidiReceive(" + jsonLiteral(bytes) + ");";
}

std::string connectMidiScript() { return "window.show && window.show.connectMidi && window.show.connectMidi();"; }

std::string audioSyncProgressScript(int done, int total) {
    return "window.KLVConsole && window.KLVConsole.audioSyncProgress && window.KLVConsole.audioSyncProgress(" +
           std::to_string(done) + ", " + std::to_string(total) + ");";
}

// The function wrapper allows early returns and keeps act and jam out of the page's globals.
// Without a jam button, 'jammode' falls through to the same handlers as the other actions.
std::string remoteActionScript(const std::string& action) {
    return "(function(){var act=(" + jsonLiteral(Dict{{"action", action}}) +
           ").action;"
           "if(act==='jammode'){var jam=document.getElementById('jam-mode-btn');if(jam){jam.click();return;}}"
           "if(typeof window.__klvRemoteAction==='function'){window.__klvRemoteAction(act);return;}"
           "if(window.show&&typeof window.show.act==='function'){window.show.act(act);}})();";
}

std::string refreshRigScript() {
    return "window.KLVConsole && window.KLVConsole.refreshNativeRig && window.KLVConsole.refreshNativeRig();";
}

std::string displayDetectedScript(const Dict& display) {
    return "window.__klvDisplayDetected && window.__klvDisplayDetected(" + jsonLiteral(display) + ");";
}

// The same list goes out under both "devices" and "inputs", so the two keys must stay equal. Two
// devices give a "count" of 2, and none give two empty arrays and 0.
Dict audioInputsReply(const std::vector<Dict>& devices) {
    return Dict{{"devices", devices}, {"inputs", devices}, {"count", devices.size()}};
}

std::string audioInputsChangedScript(const std::vector<Dict>& devices) {
    return "window.__klvAudioInputsChanged && window.__klvAudioInputsChanged(" +
           jsonLiteral(audioInputsReply(devices)) + ");";
}

std::string crateCheckScript() {
    return "document.getElementById('crate-check-btn') && document.getElementById('crate-check-btn').click();";
}

std::string exportShowScript() {
    return "document.getElementById('export-klvshow') && document.getElementById('export-klvshow').click();";
}

std::string blackoutScript() { return "window.show && window.show.act('blackout');"; }

std::string tourScript() {
    return "document.getElementById('open-tour') && document.getElementById('open-tour').click();";
}

// Unlike remoteActionScript, this does not try __klvRemoteAction before show.act.
std::string jamModeScript() {
    return "(function(){var jam=document.getElementById('jam-mode-btn');if(jam){jam.click();return;}"
           "if(window.show&&typeof window.show.act==='function'){window.show.act('jammode');}})();";
}

std::string openDeepLinkScript(const std::string& url) {
    return "window.KLVConsole && window.KLVConsole.openDeepLink && window.KLVConsole.openDeepLink((" +
           jsonLiteral(Dict{{"url", url}}) + ").url);";
}

std::string importShowPackageScript(const std::string& content) {
    return "window.KLVConsole && window.KLVConsole.importShowPackage && window.KLVConsole.importShowPackage((" +
           jsonLiteral(Dict{{"content", content}}) + ").content);";
}

}  // namespace klv
