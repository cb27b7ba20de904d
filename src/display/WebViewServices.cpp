/*
 * Answers what web views ask of their host: whether a navigation may go on, who may use camera and
 * microphone, which files to pick and what becomes of a new window. attach() connects one object
 * to the signals of many views, and the static handlers get it back as their data. The origin a
 * view must keep to is stored on the view itself, so the views can differ. Dialogs do not block:
 * the handler returns at once, and a response callback that holds a reference to the request
 * settles it later.
 */
#include "display/WebViewServices.h"

#include "display/HostOrigin.h"

namespace klv {
namespace {

constexpr const char* originKey = "klv-keep-on-origin";

GtkWindow* toplevelOf(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // GTK returns the topmost widget even when it is no window, as for a view not yet placed in
    // one; the dialog then gets no parent.
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

}  // namespace

WebViewServices::WebViewServices(Host host) : host(std::move(host)) {}

// The handlers keep a plain pointer to this object, so it has to outlive the views attached to it.
// An empty `keepOnOrigin` stores nothing, and keepOnOrigin() then lets such a view go anywhere.
void WebViewServices::attach(WebKitWebView* view, const std::string& keepOnOrigin) {
    if (!keepOnOrigin.empty()) {
        // The view owns this copy of the origin, which is freed along with it or when another one
        // is set.
        g_object_set_data_full(G_OBJECT(view), originKey, g_strdup(keepOnOrigin.c_str()), g_free);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
}

void WebViewServices::openInSystemBrowser(const std::string& uri) {
    // Checked here as well as by the routing, because this is where an address leaves the host:
    // one with another scheme, or without a host, is ignored.
    if (!opensInSystemBrowser(uri)) return;
    GtkWindow* parent = host.consoleWindow ? host.consoleWindow() : nullptr;
    GError* error = nullptr;
    // GLib fills in `error` whenever the call fails, so the message can be read without a check,
    // and the error has to be freed here.
    if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) {
        g_warning("Could not open %s: %s", uri.c_str(), error->message);
        g_error_free(error);
    }
}

// Returning FALSE leaves the decision to WebKit, which goes ahead with the load; TRUE says that
// the decision has been settled here. A navigation a script starts, for example, passes the first
// stage and is judged when its main-frame response arrives.
gboolean WebViewServices::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
    auto* services = static_cast<WebViewServices*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Subframes pass here too, and the action does not say which frame it
        // is for; what a user follows (a link, a form) is judged now, the
        // rest once its response shows whether it is the top-level page.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
        if (kind != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && kind != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
            kind != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
            return FALSE;
        }
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        return services->keepOnOrigin(view, uri, decision);
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only the top-level page is held to the origin; responses for subframes and for other
        // resources pass.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
        return services->keepOnOrigin(view, uri, decision);
    }
    return FALSE;
}

// Returns whether the decision was settled here, which the signal handler passes on to WebKit. For
// a page of the origin it touches nothing and returns false; for an https page elsewhere it
// cancels the load, opens the browser and returns true.
bool WebViewServices::keepOnOrigin(WebKitWebView* view, const char* uri, WebKitPolicyDecision* decision) {
    const auto* origin = static_cast<const char*>(g_object_get_data(G_OBJECT(view), originKey));
    if (origin == nullptr || uri == nullptr) return false;
    switch (routeTopLevelNavigation(uri, origin)) {
    case NavigationRoute::stay:
        return false;
    case NavigationRoute::systemBrowser:
        // The load is cancelled explicitly, since returning true alone would leave the decision
        // open; the view stays on its current page.
        webkit_policy_decision_ignore(decision);
        openInSystemBrowser(uri);
        return true;
    case NavigationRoute::drop:
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

gboolean WebViewServices::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    // Other kinds of request, such as geolocation or notifications, fall to WebKit's default,
    // which is to deny them.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && grantsMediaCaptureWithoutPrompt(uri)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    static_cast<WebViewServices*>(self)->askForMediaCapture(view, request);
    // TRUE is returned before the user has answered. It tells WebKit that the request is taken
    // care of, and the dialog's response settles it later.
    return TRUE;
}

// The web engine has no dialog of its own here, so the host asks the user;
// the answer is always the user's, never a silent refusal.
void WebViewServices::askForMediaCapture(WebKitWebView* view, WebKitPermissionRequest* request) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool camera = webkit_user_media_permission_is_for_video_device(media);
    const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
    const char* what = camera && microphone ? "your camera and microphone" : camera ? "your camera" : "your microphone";
    const char* uri = webkit_web_view_get_uri(view);
    GtkWidget* dialog = gtk_message_dialog_new(toplevelOf(view), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "Allow this page to use %s?", what);
    // The address is passed as an argument and not as the format, so a percent sign in it, as in
    // %20, is shown as it is.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", uri != nullptr ? uri : "");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don\u2019t Allow", GTK_RESPONSE_REJECT, "Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), "KLV Varar");
    // The request is answered after this function has returned, so the handler holds its own
    // reference. The release function drops it once the handler is disconnected, which happens
    // when the dialog is destroyed.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* pending = static_cast<WebKitPermissionRequest*>(data);
            // Only the Allow button grants access. Closing the dialog or pressing Escape gives
            // another response and so counts as a refusal.
            if (response == GTK_RESPONSE_ACCEPT) {
                webkit_permission_request_allow(pending);
            } else {
                webkit_permission_request_deny(pending);
            }
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        g_object_ref(request), +[](gpointer data, GClosure*) { g_object_unref(data); }, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

gboolean WebViewServices::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
    static_cast<WebViewServices*>(self)->runFileChooser(request);
    return TRUE;
}

void WebViewServices::runFileChooser(WebKitFileChooserRequest* request) {
    // Attached to the console window whichever view asked, so a file input of
    // the projector page does not open a panel on the audience's screen.
    GtkWindow* parent = host.consoleWindow ? host.consoleWindow() : nullptr;
    // Unlike the message dialog, a native chooser is not owned by GTK: the reference returned here
    // is the host's and is released in the response handler.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Follows the page's file input, so several files can be picked only where the input accepts
    // them.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         webkit_file_chooser_request_get_select_multiple(request));
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* pending = static_cast<WebKitFileChooserRequest*>(data);
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                GPtrArray* names = g_ptr_array_new();
                // The array only borrows the strings from the list. WebKit expects a
                // null-terminated array, so two files make three entries.
                for (GSList* file = files; file != nullptr; file = file->next) g_ptr_array_add(names, file->data);
                g_ptr_array_add(names, nullptr);
                webkit_file_chooser_request_select_files(pending, reinterpret_cast<const gchar* const*>(names->pdata));
                // Frees the array but not the strings, which belong to `files` and are freed next;
                // both have to last until select_files has returned.
                g_ptr_array_free(names, TRUE);
                g_slist_free_full(files, g_free);
            } else {
                // A cancelled chooser has to be reported too, or the page's file input would go on
                // waiting for an answer.
                webkit_file_chooser_request_cancel(pending);
            }
            g_object_unref(dialog);
        }),
        g_object_ref(request), +[](gpointer data, GClosure*) { g_object_unref(data); }, G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Every new window gets a web view of the host's own, never one related to
// the opener: related views share the opener's content, and with it a bridge
// handler that cannot tell which of them a message came from.
GtkWidget* WebViewServices::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // Each path returns null, which tells WebKit that no view was made for the opener; a window
    // that does open is made through the host's callbacks.
    auto* services = static_cast<WebViewServices*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (routeWindowRequest(uri != nullptr ? uri : "")) {
    case WindowRequest::systemBrowser:
        // `uri` cannot be null here: a null address is routed as the empty string, which does not
        // parse and so ends up as a popup.
        services->openInSystemBrowser(uri);
        return nullptr;
    case WindowRequest::drop:
        return nullptr;
    case WindowRequest::projector:
        // The requested address is not passed on; the callback only says that the projector is
        // wanted.
        if (services->host.openProjector) services->host.openProjector();
        return nullptr;
    case WindowRequest::popup:
        if (services->host.openPopup) services->host.openPopup(uri != nullptr ? uri : "");
        return nullptr;
    }
    return nullptr;
}

}  // namespace klv
