#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Dict.h"

namespace klv {

// The console's user script: `scriptTemplate`, the bundled
// ConsoleUserScript.js, with its placeholders filled.
std::string consoleUserScript(std::string scriptTemplate, const std::string& appVersion,
                              const std::vector<std::string>& answeredMethods,
                              const std::vector<std::string>& midiInputNames);

// Statements the host evaluates in the console page. Each guards its target
// with a presence test; every value passes through jsonLiteral.
std::string midiInputsScript(const std::vector<std::string>& names);
std::string midiBytesScript(const std::vector<std::uint8_t>& bytes);
std::string connectMidiScript();
std::string audioSyncProgressScript(int done, int total);
// 'jammode' clicks the jam mode button when the page has one; any other
// action goes to __klvRemoteAction, else to show.act.
std::string remoteActionScript(const std::string& action);

// The page re-reads the rig.
std::string refreshRigScript();
// A display was plugged in.
std::string displayDetectedScript(const Dict& display);
// The audio inputs, one shape for getAudioInputs's reply and for the push
// after a change, so the page reads both alike.
Dict audioInputsReply(const std::vector<Dict>& devices);
std::string audioInputsChangedScript(const std::vector<Dict>& devices);

// The menu commands' statements.
std::string crateCheckScript();
std::string exportShowScript();
std::string blackoutScript();
std::string tourScript();
// Clicks the jam mode button when the page has one, else asks show.act.
std::string jamModeScript();

// A deep link and a show package's text, handed to the console as they came.
std::string openDeepLinkScript(const std::string& url);
std::string importShowPackageScript(const std::string& content);

}  // namespace klv
