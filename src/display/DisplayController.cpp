/*
 * Opens, places and closes the projector window and the popup sheets, and follows monitors as they
 * come and go. Placement takes one path: a fresh MonitorList goes through currentTarget() and
 * placementFor(), which weigh the stored preference against the console's position, and the result
 * is handed to the projector window. Indices belong to the list they came from, so a list is
 * passed along, not taken again midway. Page requests arrive through the handlers of
 * bindMethods(), monitor changes through the signal that start() connects. A non-null
 * projectorWindow is what counts as open.
 */
#include "display/DisplayController.h"

#include <algorithm>

#include "bridge/BridgeDispatcher.h"
#include "bridge/ConsolePage.h"
#include "bridge/SettingsReply.h"
#include "common/MainThread.h"
#include "display/DisplayLayout.h"
#include "display/HostOrigin.h"
#include "display/OutputNames.h"
#include "display/PageContent.h"
#include "display/ProjectorWindow.h"
#include "vault/VaultSettings.h"

namespace klv {
namespace {

// The body is tested first because a document without one would make the script throw; adding the
// class twice does no harm.
constexpr const char* fullClassScript = "document.body && document.body.classList.add('full');";

}  // namespace

// Members are initialised in the order the class declares them, so the member host is ready before
// services reads it. It is read as this->host because the parameter of the same name has been
// moved from. The callbacks must not run during construction: projectorWindow and popupWindows
// come later.
DisplayController::DisplayController(std::uint16_t serverPort, Services services, Host host)
    : origin(loopbackOrigin(serverPort)),
      settings(services.settings),
      consolePage(services.console),
      rig(services.rig),
      bridge(services.bridge),
      host(std::move(host)),
      outputNames(outputNamesFor(gdk_display_get_default())),
      services(WebViewServices::Host{
          .consoleWindow = this->host.consoleWindow,
          .openProjector = [this] { openProjectorWindow(); },
          .openPopup = [this](const std::string& uri) { openPopup(uri); },
      }) {}

DisplayController::~DisplayController() {
    if (watchedScreen != nullptr) g_signal_handlers_disconnect_by_data(watchedScreen, this);
    // Disconnecting first keeps the popup's "destroy" handler from erasing from popupWindows while
    // this loop walks it.
    for (GtkWidget* popup : popupWindows) {
        g_signal_handlers_disconnect_by_data(popup, this);
        gtk_widget_destroy(popup);
    }
}

void DisplayController::start() {
    // Recorded before the signal is connected, so a later change is compared with what was
    // attached at launch.
    knownScreenIDs = displayIdentifiers(MonitorList::current(*outputNames).displays);
    watchedScreen = gdk_screen_get_default();
    if (watchedScreen != nullptr) {
        g_signal_connect(watchedScreen, "monitors-changed", G_CALLBACK(onMonitorsChanged), this);
    }
}

// The handlers hold the controller by pointer: the host keeps it for as long
// as the bridge that holds the handlers.
void DisplayController::bindMethods() {
    bridge.handle("openProjector", [this](const Dict&) {
        openProjectorWindow();
        return rig.rigStatusDict();
    });
    // The status is read after the close, when projectorOpen() already answers false even though
    // the window object lives a little longer.
    bridge.handle("closeProjector", [this](const Dict&) {
        closeProjectorWindow();
        return rig.rigStatusDict();
    });
    bridge.handle("getDisplays", [this](const Dict&) {
        const std::vector<Dict> list = listDisplayDicts();
        return Dict{{"displays", list},
                    {"preferredDisplayId", settings.preferredDisplayId().value_or(0)},
                    {"count", list.size()}};
    });
    bridge.handleAsync("setPreferredDisplay", [this](const Dict& params, BridgeReply reply) {
        const std::uint32_t displayId = preferredDisplayParam(params);
        // The preference is stored before the projector is moved, because placementFor() reads it
        // back from the settings. An id of 0 clears it.
        settings.setPreferredDisplayId(displayId != 0 ? std::optional(displayId) : std::nullopt);
        positionProjectorWindow();
        rig.changed(RigState::PageRefresh::no);
        // The answer is built when the function runs, not now, so it reports the preference and
        // displays of that later moment.
        replyWhenSettingsWritten(settings, std::move(reply), lifetime, [this] {
            return Dict{{"ok", true},
                        {"preferredDisplayId", settings.preferredDisplayId().value_or(0)},
                        {"displays", listDisplayDicts()},
                        {"rigStatus", rig.rigStatusDict()}};
        });
    });
}

std::vector<Dict> DisplayController::listDisplayDicts() const {
    // The klv:: is needed: inside the class the plain name finds this member and hides the free
    // function.
    return klv::listDisplayDicts(MonitorList::current(*outputNames).displays, settings.preferredDisplayId());
}

// Every monitor is a display; their names are not needed for the count.
int DisplayController::displayCount() const {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr ? gdk_display_get_n_monitors(display) : 0;
}

ProjectorTarget DisplayController::currentTarget(const MonitorList& monitors) const {
    // Without a console window displayOf() gives none, and the target is then chosen as if the
    // console were on the first display.
    GtkWindow* console = host.consoleWindow ? host.consoleWindow() : nullptr;
    return resolveProjectorTargetScreen(monitors.displays, monitors.displayOf(console), settings.preferredDisplayId());
}

ProjectorPlacement DisplayController::placementFor(const MonitorList& monitors) const {
    const ProjectorTarget target = currentTarget(monitors);
    if (!target.screen) return {};
    // The target indexes displays and monitorNumbers alike, as both are filled in step. Fullscreen
    // uses the whole frame, panels included; the windowed form is laid out within the visible
    // frame.
    const DisplayInfo& display = monitors.displays[*target.screen];
    if (target.borderlessFullscreen) {
        return {ProjectorPlacement::Kind::fullscreen, display.frame, monitors.monitorNumbers[*target.screen]};
    }
    return {ProjectorPlacement::Kind::windowed, windowedProjectorFrame(display.visibleFrame),
            monitors.monitorNumbers[*target.screen]};
}

void DisplayController::openProjectorWindow() {
    const MonitorList monitors = MonitorList::current(*outputNames);
    const ProjectorPlacement placement = placementFor(monitors);
    const bool fullscreen = placement.kind == ProjectorPlacement::Kind::fullscreen;
    // An open projector is moved and shown again without reloading its page, and the rig is not
    // told, since nothing opened.
    if (projectorWindow) {
        projectorWindow->place(placement);
        projectorWindow->present(fullscreen);
        return;
    }
    WebKitSettings* viewSettings = host.newViewSettings();
    projectorWindow = std::make_unique<ProjectorWindow>(host.webContext(), viewSettings, origin, placement,
                                                        ProjectorWindow::Callbacks{
                                                            .onLoadFinished = [this] { onProjectorLoaded(); },
                                                            .onCloseRequested = [this] { closeProjectorWindow(); },
                                                        });
    g_object_unref(viewSettings);
    // The services are attached before load(), so they are in place for the first page, and
    // projectorWindow is already set when onProjectorLoaded() checks it.
    services.attach(projectorWindow->webView(), origin);
    projectorWindow->load(origin + "/visuals/screen.html");
    projectorWindow->present(fullscreen);
    rig.changed(RigState::PageRefresh::no);
}

void DisplayController::positionProjectorWindow() {
    if (projectorWindow) projectorWindow->place(placementFor(MonitorList::current(*outputNames)));
}

void DisplayController::closeProjectorWindow() {
    // A second close ends here, so the rig hears of one closing once.
    if (!projectorWindow) return;
    projectorWindow->withdraw();
    // The window may be the one whose close button is being handled: it goes
    // on a later turn, once that event is done.
    std::shared_ptr<ProjectorWindow> closing(projectorWindow.release());
    // The empty function exists for its capture: the window is deleted when the last copy of the
    // pointer goes, after this method has returned and the posted function is done with.
    postToMainThread([closing] {});
    rig.changed(RigState::PageRefresh::yes);
}

void DisplayController::onProjectorLoaded() {
    // A load can finish after the projector was closed, and the script is meant for the host's own
    // page alone. The target is worked out anew, as the monitors may have changed since the load
    // began.
    if (!projectorWindow) return;
    const char* uri = webkit_web_view_get_uri(projectorWindow->webView());
    if (uri == nullptr || !isPageOfOrigin(uri, origin)) return;
    if (currentTarget(MonitorList::current(*outputNames)).borderlessFullscreen) projectorWindow->evaluate(fullClassScript);
}

void DisplayController::attachConsoleWebView(WebKitWebView* view) { services.attach(view, origin); }

void DisplayController::consoleWindowWillClose() {
    closeProjectorWindow();
    // The application quits next, and its main loop ends before it would send
    // the projector's hiding to the display: the projector would stay up until
    // the process is gone.
    gdk_display_flush(gdk_display_get_default());
}

void DisplayController::onMonitorsChanged(GdkScreen*, gpointer self) {
    static_cast<DisplayController*>(self)->screensChanged();
}

void DisplayController::screensChanged() {
    const MonitorList monitors = MonitorList::current(*outputNames);
    GtkWindow* console = host.consoleWindow ? host.consoleWindow() : nullptr;
    // Compared with the old knownScreenIDs, so this must come before the set is replaced;
    // otherwise no display would be new.
    const std::optional<std::size_t> announced =
        displayToAnnounce(monitors.displays, knownScreenIDs, monitors.displayOf(console));
    // Replaced, not added to: a display that is unplugged drops out, and plugging it in again
    // announces it again.
    knownScreenIDs = displayIdentifiers(monitors.displays);
    if (announced) consolePage.displayDetected(announcedDisplayDict(monitors.displays[*announced]));
    // The display the projector was on may be gone, or a better one may have come, so it is placed
    // again from the same list.
    if (projectorWindow) projectorWindow->place(placementFor(monitors));
    rig.changed(RigState::PageRefresh::yes);
}

void DisplayController::openPopup(const std::string& uri) {
    // Each popup has content of its own, so that a message is checked
    // against the page of the view that posted it.
    auto* content = new PageContent(origin, {host.popupUserScript ? host.popupUserScript() : std::string()},
                                    [this](const Dict& body, const std::shared_ptr<PageChannel>& from) {
                                        bridge.receive(body, from);
                                    });
    WebKitSettings* viewSettings = host.newViewSettings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.webContext(),
                                              "user-content-manager", content->manager(), "settings", viewSettings,
                                              nullptr));
    g_object_unref(viewSettings);
    content->watch(view);
    // From here the view owns the content, which is deleted when the view is finalized; until this
    // line nothing else would free it.
    g_object_set_data_full(G_OBJECT(view), "klv-page-content", content,
                           +[](gpointer data) { delete static_cast<PageContent*>(data); });
    // No origin is passed, unlike for the console and the projector.
    services.attach(view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "KLV Varar Sheet");
    joinApplication(GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(window), 920, 700);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Takes a closed popup off the list, which holds bare pointers, so the destructor does not
    // touch a widget that is gone.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* closed, gpointer self) {
                         auto& popups = static_cast<DisplayController*>(self)->popupWindows;
                         popups.erase(std::remove(popups.begin(), popups.end(), closed), popups.end());
                     }),
                     this);
    // Swapped, so gtk_widget_destroy gets the window and not the view: a page that closes itself
    // takes its whole sheet with it.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    popupWindows.push_back(window);
    gtk_window_present(GTK_WINDOW(window));
    // Loading comes last, once content, services and handlers are in place; an empty address
    // leaves the sheet blank.
    if (!uri.empty()) webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace klv
