/*
 * Connects four page requests to the display controller and the settings. The projector methods
 * act first and then answer with the rig status, so the status is read after the change. Changing
 * the preferred display answers later, through the host, while the list request answers at once.
 * Handlers that need the host's functions keep their own copy of them.
 */
#include "display/DisplayBridge.h"

#include "bridge/BridgeDispatcher.h"
#include "display/DisplayController.h"
#include "display/DisplayLayout.h"
#include "vault/VaultSettings.h"

namespace klv {

// The handlers hold the controller and the settings by reference: the host
// owns them for as long as the bridge that holds the handlers.
void bindDisplayMethods(BridgeDispatcher& dispatcher, DisplayController& displays, VaultSettings& settings,
                        DisplayBridgeHost host) {
    dispatcher.handle("openProjector", [&displays, host](const Dict&) {
        displays.openProjectorWindow();
        return host.rigStatus();
    });
    dispatcher.handle("closeProjector", [&displays, host](const Dict&) {
        displays.closeProjectorWindow();
        return host.rigStatus();
    });
    dispatcher.handle("getDisplays", [&displays, &settings](const Dict&) {
        // The list is read once, so that "displays" and "count" in one answer agree.
        const std::vector<Dict> list = displays.listDisplayDicts();
        return Dict{{"displays", list},
                    {"preferredDisplayId", settings.preferredDisplayId().value_or(0)},
                    {"count", list.size()}};
    });
    dispatcher.handleAsync("setPreferredDisplay", [&displays, &settings, host](const Dict& params, BridgeReply reply) {
        const std::uint32_t displayId = preferredDisplayParam(params);
        // Id 0 clears the preference. The setting changes before the window is positioned, because
        // the placement depends on it.
        settings.setPreferredDisplayId(displayId != 0 ? std::optional(displayId) : std::nullopt);
        displays.positionProjectorWindow();
        host.updateWindowSubtitle();
        // The answer's values are read when this function is called, not when the request came in.
        host.replyWhenSettingsWritten(std::move(reply), [&displays, &settings, host] {
            return Dict{{"ok", true},
                        {"preferredDisplayId", settings.preferredDisplayId().value_or(0)},
                        {"displays", displays.listDisplayDicts()},
                        {"rigStatus", host.rigStatus()}};
        });
    });
}

}  // namespace klv
