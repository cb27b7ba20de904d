#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace klv {

// What a browser would do with its own interface, done for the host's web
// views: media capture permission, the file chooser, new-window requests and
// keeping a view on the host's origin.
class WebViewServices {
public:
    struct Host {
        // The console window, the parent of every file chooser; may be null.
        std::function<GtkWindow*()> consoleWindow;
        // A page asked for the projector page in a new window.
        std::function<void()> openProjector;
        // A page asked for another local page in a new window.
        std::function<void(const std::string& uri)> openPopup;
    };

    explicit WebViewServices(Host host);
    WebViewServices(const WebViewServices&) = delete;
    WebViewServices& operator=(const WebViewServices&) = delete;

    // Answers `view`'s requests for as long as the view lives. With an
    // origin, the view's top-level pages stay on it: a navigation elsewhere
    // goes to the system browser (http and https) or nowhere.
    void attach(WebKitWebView* view, const std::string& keepOnOrigin = {});

    // The user's browser, for http and https addresses only.
    void openInSystemBrowser(const std::string& uri);

private:
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

    bool keepOnOrigin(WebKitWebView* view, const char* uri, WebKitPolicyDecision* decision);
    void askForMediaCapture(WebKitWebView* view, WebKitPermissionRequest* request);
    void runFileChooser(WebKitFileChooserRequest* request);

    const Host host;
};

}  // namespace klv
