#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klv {

// Statements the host evaluates in the console page. Each guards its target
// with a presence test; every value passes through jsonLiteral.
std::string midiInputsScript(const std::vector<std::string>& names);
std::string midiBytesScript(const std::vector<std::uint8_t>& bytes);
std::string connectMidiScript();
std::string audioSyncProgressScript(int done, int total);
// 'jammode' clicks the jam mode button when the page has one; any other
// action goes to __klvRemoteAction, else to show.act.
std::string remoteActionScript(const std::string& action);

}  // namespace klv
