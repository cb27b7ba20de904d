#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/RigState.h"
#include "common/Dict.h"
#include "display/MonitorList.h"
#include "display/ProjectorWindow.h"
#include "display/WebViewServices.h"

namespace klv {

class BridgeDispatcher;
class ConsolePage;
class OutputNames;
class VaultSettings;

// The displays and the windows a page opens: the projector window on the
// display that does not hold the console, the popup sheets, the list of
// displays the console page chooses from and the announcement of a display
// that was plugged in. Everything runs on the main thread.
class DisplayController : public DisplayRig {
public:
    struct Host {
        std::function<GtkWindow*()> consoleWindow;
        // The web context the console's page uses, and settings for a new view.
        std::function<WebKitWebContext*()> webContext;
        std::function<WebKitSettings*()> newViewSettings;
        // Popup pages of the host's origin get the console's user script and
        // the bridge; other pages get neither.
        std::function<std::string()> popupUserScript;
    };
    struct Services {
        VaultSettings& settings;
        ConsolePage& console;
        RigState& rig;
        BridgeDispatcher& bridge;
    };

    DisplayController(std::uint16_t serverPort, Services services, Host host);
    ~DisplayController();
    DisplayController(const DisplayController&) = delete;
    DisplayController& operator=(const DisplayController&) = delete;

    // Takes the displays attached now as known and follows their changes.
    void start();
    // Binds "openProjector", "closeProjector", "getDisplays" and
    // "setPreferredDisplay" into the bridge's method table.
    void bindMethods();

    std::vector<Dict> listDisplayDicts() const;
    int displayCount() const override;
    bool projectorOpen() const override { return projectorWindow != nullptr; }

    void openProjectorWindow() override;
    void positionProjectorWindow();
    void closeProjectorWindow();

    // The console, the projector and the popups answer their pages' requests
    // here; the console and the projector stay on the host's origin.
    void attachConsoleWebView(WebKitWebView* view);
    // The console window is going: the projector goes with it.
    void consoleWindowWillClose();

private:
    static void onMonitorsChanged(GdkScreen* screen, gpointer self);

    void screensChanged();
    ProjectorTarget currentTarget(const MonitorList& monitors) const;
    ProjectorPlacement placementFor(const MonitorList& monitors) const;
    void onProjectorLoaded();
    void openPopup(const std::string& uri);

    const std::string origin;
    VaultSettings& settings;
    ConsolePage& consolePage;
    RigState& rig;
    BridgeDispatcher& bridge;
    const Host host;
    const std::unique_ptr<OutputNames> outputNames;
    WebViewServices services;
    // The displays seen at launch or at the last display change.
    std::set<std::uint32_t> knownScreenIDs;
    std::unique_ptr<ProjectorWindow> projectorWindow;
    std::vector<GtkWidget*> popupWindows;
    GdkScreen* watchedScreen = nullptr;
    // Answers that wait for the disk hold this weakly.
    const std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);
};

}  // namespace klv
