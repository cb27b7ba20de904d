/*
 * Runs a top-level GTK window that holds a single web view on a black background. The constructor
 * builds the view, puts it in the window and places the window, but leaves it hidden until
 * present(). place() can be called again at any time to switch between full screen and windowed.
 * Signals arrive in static handlers that get the object as their data and pass finished loads and
 * close requests to the owner's callbacks.
 */
#include "display/ProjectorWindow.h"

#include <gdk/gdkwayland.h>

#include "display/WindowStyle.h"

namespace klv {
namespace {

// Injected at document start, so the flag is set before the page's own scripts run.
constexpr const char* projectorScript = "window.KLV_NATIVE_PROJECTOR = true;";
constexpr const char* blackCss = "window.klv-projector { background-color: black; }";

}  // namespace

// The type check is false for null too, so without a default GTK application the window is left as
// it is.
void joinApplication(GtkWindow* window) {
    GApplication* application = g_application_get_default();
    if (GTK_IS_APPLICATION(application)) gtk_window_set_application(window, GTK_APPLICATION(application));
}

ProjectorWindow::ProjectorWindow(WebKitWebContext* context, WebKitSettings* settings, const std::string& origin,
                                 const ProjectorPlacement& initial, Callbacks callbacks)
    : callbacks(std::move(callbacks)), content(origin, {projectorScript}, nullptr) {
    // WebKit takes the context and the content manager only at construction, so `content` has to
    // exist before the view does.
    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content.manager(), "settings", settings, nullptr));
    content.watch(webView_);
    // A transparent view lets the window's black show until the page paints its own background.
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a toplevel and drops it on destroy; this one keeps `window_`
    // valid until the destructor releases it.
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), "KLV Projector Output");
    joinApplication(GTK_WINDOW(window_));
    styleWindow(window_, "klv-projector", blackCss);
    const bool fullscreen = initial.kind == ProjectorPlacement::Kind::fullscreen;
    gtk_window_set_default_size(GTK_WINDOW(window_), fullscreen ? initial.frame.width : 1280,
                                fullscreen ? initial.frame.height : 720);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    gtk_widget_show(GTK_WIDGET(webView_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    place(initial);
}

// The handlers go first, so that nothing emitted during the destroy calls into an object that is
// being torn down. The view is the window's child and goes with it, so it has to be disconnected
// before that.
ProjectorWindow::~ProjectorWindow() {
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void ProjectorWindow::place(const ProjectorPlacement& placement) {
    GtkWindow* window = GTK_WINDOW(window_);
    switch (placement.kind) {
    case ProjectorPlacement::Kind::fullscreen:
        // Full screen on the monitor is what places the window where a client
        // cannot move its windows (Wayland), and what a window manager follows.
        if (placement.monitorNumber >= 0) {
            // A negative number means no known monitor; the frame alone then decides the place,
            // where the window system lets a client move its windows.
            gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window), placement.monitorNumber);
        }
        // On X11 the move alone places it where no window manager runs, and
        // keeps it above on every workspace. A Wayland client can do none of
        // it, and there the toolkit hides the title bar of a full-screen
        // window itself: one made without it would not get it back when
        // windowed.
        if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window_))) {
            gtk_window_set_decorated(window, FALSE);
            gtk_window_set_keep_above(window, TRUE);
            gtk_window_stick(window);
            gtk_window_move(window, placement.frame.x, placement.frame.y);
            gtk_window_resize(window, placement.frame.width, placement.frame.height);
        }
        break;
    case ProjectorPlacement::Kind::windowed:
        // Without effect on a window that is not full screen, so a first placement can take this
        // path too.
        gtk_window_unfullscreen(window);
        gtk_window_set_decorated(window, TRUE);
        gtk_window_set_keep_above(window, FALSE);
        // Sized to fit; where the compositor places windows (Wayland), the
        // move does nothing.
        gtk_window_move(window, placement.frame.x, placement.frame.y);
        gtk_window_resize(window, placement.frame.width, placement.frame.height);
        break;
    case ProjectorPlacement::Kind::windowedCentred: {
        gtk_window_unfullscreen(window);
        gtk_window_set_decorated(window, TRUE);
        gtk_window_set_keep_above(window, FALSE);
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        // One side too small resets both: 380x600 becomes 1280x720, while 500x300 is kept. The
        // locals are set as well because the resize is only a request, and the centring below
        // needs the new size.
        if (width < 400 || height < 240) {
            width = 1280;
            height = 720;
            gtk_window_resize(window, width, height);
        }
        GdkRectangle area{0, 0, 0, 0};
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
        // For a 1280x720 window in a 1920x1040 work area at 0,40, this gives x = 320 and y = 40 +
        // 160 = 200.
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        break;
    }
    }
}

void ProjectorWindow::load(const std::string& url) { webkit_web_view_load_uri(webView_, url.c_str()); }

void ProjectorWindow::present(bool fullscreen) {
    // Showing a toplevel also realizes it, so the GdkWindow raised below exists even on the first
    // call.
    gtk_widget_show(window_);
    if (fullscreen) {
        gdk_window_raise(gtk_widget_get_window(window_));
    } else {
        gtk_window_present(GTK_WINDOW(window_));
    }
}

// No callback is given, so the script's result and any error in it are dropped.
void ProjectorWindow::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The window and the view are kept, so load() and present() work again afterwards. Replacing the
// page is a load too, and onLoadFinished can be called for it.
void ProjectorWindow::withdraw() {
    gtk_widget_hide(window_);
    webkit_web_view_load_html(webView_, "", nullptr);
}

void ProjectorWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* projector = static_cast<ProjectorWindow*>(self);
    // WebKit reports a load as finished after a failure as well, so the callback does not mean
    // that the page arrived.
    if (event == WEBKIT_LOAD_FINISHED && projector->callbacks.onLoadFinished) projector->callbacks.onLoadFinished();
}

gboolean ProjectorWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* projector = static_cast<ProjectorWindow*>(self);
    if (projector->callbacks.onCloseRequested) projector->callbacks.onCloseRequested();
    // TRUE stops GTK's default handler, which would destroy the window; it stays until the owner
    // acts on the request.
    return TRUE;
}

}  // namespace klv
