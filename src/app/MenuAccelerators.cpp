#include "app/MenuAccelerators.h"

#include <map>
#include <string>
#include <vector>

namespace klv {
namespace {

using KeysOfAction = std::map<std::string, std::vector<std::string>>;

void collectKeys(GMenuModel* menu, KeysOfAction& keysOfAction) {
    for (gint index = 0; index < g_menu_model_get_n_items(menu); ++index) {
        gchar* action = nullptr;
        gchar* key = nullptr;
        if (g_menu_model_get_item_attribute(menu, index, G_MENU_ATTRIBUTE_ACTION, "s", &action) &&
            g_menu_model_get_item_attribute(menu, index, "accel", "s", &key)) {
            keysOfAction[action].push_back(key);
        }
        g_free(action);
        g_free(key);
        for (const char* linkName : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            if (GMenuModel* link = g_menu_model_get_item_link(menu, index, linkName)) {
                collectKeys(link, keysOfAction);
                g_object_unref(link);
            }
        }
    }
}

}  // namespace

void setMenuBarWithAccelerators(GtkApplication* application, GMenuModel* bar) {
    // Setting the menu bar gives each action the key of its last item that
    // names one, so an action with two keys gets both only afterwards.
    gtk_application_set_menubar(application, bar);
    KeysOfAction keysOfAction;
    collectKeys(bar, keysOfAction);
    for (const auto& [action, keys] : keysOfAction) {
        std::vector<const char*> accelerators;
        for (const std::string& key : keys) accelerators.push_back(key.c_str());
        accelerators.push_back(nullptr);
        gtk_application_set_accels_for_action(application, action.c_str(), accelerators.data());
    }
}

bool isKeyEquivalent(GtkApplication* application, const GdkEventKey* event) {
    const GdkModifierType modifiers =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if ((modifiers & GDK_CONTROL_MASK) == 0) return false;
    gchar* name = gtk_accelerator_name(gdk_keyval_to_lower(event->keyval), modifiers);
    gchar** actions = gtk_application_get_actions_for_accel(application, name);
    const bool found = actions != nullptr && actions[0] != nullptr;
    g_strfreev(actions);
    g_free(name);
    return found;
}

// GTK's text bindings make Ctrl+/ "select all", and WebKit reads the page's
// key bindings from them: left there, the tour's key would select the page
// instead. The host has no text view of its own that needs it.
void releaseTourKeyFromTextBindings() {
    auto* textView = static_cast<GtkTextViewClass*>(g_type_class_ref(GTK_TYPE_TEXT_VIEW));
    gtk_binding_entry_remove(gtk_binding_set_by_class(textView), GDK_KEY_slash, GDK_CONTROL_MASK);
    g_type_class_unref(textView);
}

}  // namespace klv
