#pragma once

#include <functional>

#include "common/Dict.h"

namespace klv {

class BridgeDispatcher;
class DisplayController;
class VaultSettings;

// What the display methods' replies need from the rest of the host.
struct DisplayBridgeHost {
    std::function<Dict()> rigStatus;
    std::function<void()> updateWindowSubtitle;
};

// Binds "openProjector", "closeProjector", "getDisplays" and
// "setPreferredDisplay" into the bridge's method table.
void bindDisplayMethods(BridgeDispatcher& dispatcher, DisplayController& displays, VaultSettings& settings,
                        DisplayBridgeHost host);

}  // namespace klv
