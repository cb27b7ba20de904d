#pragma once

#include <functional>

#include "bridge/BridgeReply.h"
#include "common/Dict.h"

namespace klv {

class BridgeDispatcher;
class DisplayController;
class VaultSettings;

// What the display methods' replies need from the rest of the host.
struct DisplayBridgeHost {
    std::function<Dict()> rigStatus;
    std::function<void()> updateWindowSubtitle;
    // Answers with what the second function reads once the settings are on
    // disk, or with why they could not be saved.
    std::function<void(BridgeReply, std::function<Dict()>)> replyWhenSettingsWritten;
};

// Binds "openProjector", "closeProjector", "getDisplays" and
// "setPreferredDisplay" into the bridge's method table.
void bindDisplayMethods(BridgeDispatcher& dispatcher, DisplayController& displays, VaultSettings& settings,
                        DisplayBridgeHost host);

}  // namespace klv
