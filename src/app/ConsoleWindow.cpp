#include "app/ConsoleWindow.h"

#include <algorithm>
#include <memory>

#include "app/WebEngine.h"
#include "display/DisplayLayout.h"
#include "display/WindowStyle.h"

namespace klv {
namespace {

// The window chrome colour, sRGB (0.067, 0.075, 0.094).
constexpr const char* chromeCss = "window.klv-console { background-color: rgb(17, 19, 24); }";

}  // namespace

ConsoleWindow::ConsoleWindow(GtkApplication* application, const WebEngine& engine, const std::string& origin,
                             const std::vector<std::string>& userScripts, Callbacks callbacks)
    : callbacks(std::move(callbacks)),
      content(origin, userScripts, this->callbacks.onBridgeMessage) {
    WebKitSettings* settings = engine.newViewSettings();
    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.context(),
                                            "user-content-manager", content.manager(), "settings", settings, nullptr));
    g_object_unref(settings);
    content.watch(webView_);
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);

    window_ = gtk_application_window_new(application);
    g_object_ref_sink(window_);
    styleWindow(window_, "klv-console", chromeCss);
    headerBar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(headerBar), "KLV Varar");
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar), TRUE);
    gtk_window_set_titlebar(GTK_WINDOW(window_), headerBar);
    gtk_window_set_title(GTK_WINDOW(window_), "KLV Varar");
    GdkGeometry minimum{};
    minimum.min_width = consoleMinimumSize.width;
    minimum.min_height = consoleMinimumSize.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    gtk_widget_show(headerBar);
    gtk_widget_show(GTK_WIDGET(webView_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
}

void ConsoleWindow::fitToFirstMonitor() {
    GtkWindow* window = GTK_WINDOW(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) {
        gtk_window_set_default_size(window, consoleMinimumSize.width, consoleMinimumSize.height);
        return;
    }
    // Wayland has no work area: GDK gives the monitor's geometry there.
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // Realized, the window has its surface, which is larger than the size a
    // window is given by its title bar and the shadows the toolkit draws
    // around it. A compositor keeps a new window's whole surface on one
    // output when it fits, so the shadows are part of what must fit.
    gtk_widget_realize(window_);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    GdkWindow* surface = gtk_widget_get_window(window_);
    const WindowSize margins{std::max(0, gdk_window_get_width(surface) - width),
                             std::max(0, gdk_window_get_height(surface) - height)};
    const WindowSize size = consoleFirstSize({area.x, area.y, area.width, area.height}, margins);
    gtk_window_resize(window, size.width, size.height);
    // Centred on that monitor where the window system lets a client place its
    // windows (a Wayland compositor places it itself). A move places the
    // window without its shadows, which are as wide above as at the sides.
    const int shadow = margins.width / 2;
    gtk_window_move(window, area.x + shadow + std::max(0, (area.width - size.width - margins.width) / 2),
                    area.y + shadow + std::max(0, (area.height - size.height - margins.height) / 2));
}

// Handlers go first, so that destroying the widgets cannot call back into this object. The view
// has to be disconnected before the window is destroyed, since the window's container is what
// keeps it alive.
ConsoleWindow::~ConsoleWindow() {
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void ConsoleWindow::load(const std::string& url) { webkit_web_view_load_uri(webView_, url.c_str()); }

// Returns at once; `completion` runs later from the main loop and must not be empty.
void ConsoleWindow::evaluate(const std::string& script, EvaluationResult completion) {
    // The C callback takes just one pointer, so the completion moves to the heap; the unique_ptr
    // in the callback frees it on both paths.
    auto* pending = new EvaluationResult(std::move(completion));
    webkit_web_view_evaluate_javascript(
        webView_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<EvaluationResult> completion(static_cast<EvaluationResult*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (error != nullptr) {
                // Even without a message the error is passed as an empty string, so a caller knows
                // a failure by the error being set.
                std::string message = error->message != nullptr ? error->message : "";
                g_error_free(error);
                (*completion)(std::nullopt, message);
                return;
            }
            std::optional<Dict> json = dictOfJavascriptValue(value);
            g_object_unref(value);
            (*completion)(json, std::nullopt);
        },
        pending);
}

void ConsoleWindow::present() {
    // Sized when first shown, not when made: the fit realizes the window,
    // which a self-test's hidden console never needs.
    if (!gtk_widget_get_realized(window_)) fitToFirstMonitor();
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

void ConsoleWindow::setSubtitle(const std::string& subtitle) {
    gtk_header_bar_set_subtitle(GTK_HEADER_BAR(headerBar), subtitle.c_str());
}

void ConsoleWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<ConsoleWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) window->loadFailed = false;
    // WebKit reports a load as finished after a failure too, so the flag keeps onLoadFinished from
    // running then. The next load's start clears it.
    if (event == WEBKIT_LOAD_FINISHED && !window->loadFailed && window->callbacks.onLoadFinished) {
        window->callbacks.onLoadFinished();
    }
}

gboolean ConsoleWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<ConsoleWindow*>(self)->loadFailed = true;
    // FALSE leaves the failure to WebKit's default handling.
    return FALSE;
}

gboolean ConsoleWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<ConsoleWindow*>(self);
    if (window->callbacks.onCloseRequested) window->callbacks.onCloseRequested();
    // TRUE stops GTK from destroying the window, so what happens to it is up to the callback.
    return TRUE;
}

}  // namespace klv
