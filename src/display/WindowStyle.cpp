/*
 * Styles one GTK widget through its own style context, so the sheet does not apply to its child
 * widgets.
 */
#include "display/WindowStyle.h"

namespace klv {

void styleWindow(GtkWidget* window, const char* styleClass, const char* css) {
    GtkStyleContext* context = gtk_widget_get_style_context(window);
    gtk_style_context_add_class(context, styleClass);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The context holds its own reference to the provider.
    g_object_unref(provider);
}

}  // namespace klv
