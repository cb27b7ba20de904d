/*
 * Builds one of two message dialogs from an update check's result and returns without waiting for
 * the answer. Each dialog destroys itself in its response handler. The offer carries its download
 * address as object data, so the handler needs nothing from the call that created it.
 */
#include "app/UpdateDialog.h"

#include "common/LenientValues.h"

namespace klv {
namespace {

// Positive values cannot collide with GTK's predefined responses, which are negative, such as the
// one sent when the dialog is closed.
enum : gint { downloadResponse = 1, laterResponse = 2 };

// Only web addresses go to the default handler.
bool isWebAddress(const std::string& text) {
    // Text that does not parse as an absolute URI gives null. A file address then fails on its
    // scheme, and an https address with an empty host fails on the host check.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     host != nullptr && host[0] != '\0';
    g_uri_unref(uri);
    return web;
}

constexpr const char* downloadUrlKey = "klv-download-url";

void onOfferAnswered(GtkDialog* dialog, gint response, gpointer) {
    // Null when the result held no acceptable web address; the download button then just closes
    // the dialog.
    const auto* url = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), downloadUrlKey));
    if (response == downloadResponse && url != nullptr) {
        gtk_show_uri_on_window(gtk_window_get_transient_for(GTK_WINDOW(dialog)), url, GDK_CURRENT_TIME, nullptr);
    }
    // Destroying comes last, because the address belongs to the dialog and the parent window is
    // read from it.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onAcknowledged(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

GtkWidget* newAlert(GtkWindow* parent, const std::string& message, const std::string& informative) {
    // The text goes in as an argument to "%s", so a percent sign in a message is not read as a
    // format directive.
    GtkWidget* alert =
        gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", informative.c_str());
    gtk_window_set_title(GTK_WINDOW(alert), message.c_str());
    return alert;
}

}  // namespace

void showUpdateResult(GtkWindow* parent, const std::string& appVersion, const Dict& result) {
    const Dict* available = member(result, "updateAvailable");
    // A missing or non-boolean value, even the string "true", shows the plain result instead of
    // the offer.
    const bool updateAvailable = available != nullptr && available->is_boolean() && available->get<bool>();
    const std::string text = stringParam(result, "message", "Update check complete.");
    if (!updateAvailable) {
        GtkWidget* alert = newAlert(parent, "KLV Varar " + appVersion, text);
        gtk_dialog_add_button(GTK_DIALOG(alert), "OK", GTK_RESPONSE_OK);
        g_signal_connect(alert, "response", G_CALLBACK(onAcknowledged), nullptr);
        gtk_widget_show(alert);
        return;
    }
    GtkWidget* alert = newAlert(parent, "KLV Varar Update Available", text);
    gtk_dialog_add_button(GTK_DIALOG(alert), "Download Update", downloadResponse);
    gtk_dialog_add_button(GTK_DIALOG(alert), "Later", laterResponse);
    gtk_dialog_set_default_response(GTK_DIALOG(alert), downloadResponse);
    const std::string url = stringParam(result, "dmgUrl");
    // The dialog outlives this function's local string, so it gets its own copy, which g_free
    // releases along with the dialog's data.
    if (isWebAddress(url)) g_object_set_data_full(G_OBJECT(alert), downloadUrlKey, g_strdup(url.c_str()), g_free);
    g_signal_connect(alert, "response", G_CALLBACK(onOfferAnswered), nullptr);
    gtk_widget_show(alert);
}

}  // namespace klv
