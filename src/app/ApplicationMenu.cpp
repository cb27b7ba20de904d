#include "app/ApplicationMenu.h"

#include <webkit2/webkit2.h>

#include <map>
#include <string_view>
#include <vector>

namespace klv {
namespace {

struct MenuItem {
    const char* title;
    const char* action;        // an application action, without "app."
    const char* key = nullptr;  // GTK accelerator syntax; none when null
};

// A menu's items between separators.
using MenuSection = std::vector<MenuItem>;

struct Menu {
    const char* title;
    std::vector<MenuSection> sections;
};

const std::vector<Menu>& menuBar() {
    static const std::vector<Menu> menus{
        {"KLV Varar",
         {{{"About KLV Varar", "about"}, {"Check for Updates...", "checkUpdatesMenu"}},
          {{"Toggle Venue Offline Mode", "toggleOfflineMenu", "<Control><Shift>o"},
           {"Check Cloud Show Crate", "checkCrateMenu", "<Control>r"}},
          {{"Hide KLV Varar", "hide", "<Control>h"}, {"Quit KLV Varar", "quit", "<Control>q"}}}},
        {"File",
         {{{"Open Show Package (.klvshow)...", "openShowMenu", "<Control>o"},
           {"Export Show Package (.klvshow)...", "exportShowMenu", "<Control>s"}},
          {{"Sync Studio Audio for Offline Use", "syncAudioMenu"}}}},
        {"Edit",
         {{{"Undo", "undo", "<Control>z"}, {"Redo", "redo", "<Control><Shift>z"}},
          {{"Cut", "cut", "<Control>x"},
           {"Copy", "copy", "<Control>c"},
           {"Paste", "paste", "<Control>v"},
           {"Select All", "selectAll", "<Control>a"}}}},
        {"Varar",
         {{{"Open Projector Output", "openProjectorAction", "<Control><Shift>p"},
           {"Toggle Jam Showcase Mode", "toggleJamModeMenu", "<Control>j"},
           {"Toggle LAN Varar Remote", "toggleLanRemoteMenu"},
           {"Art-Net DMX Test Flash", "testArtNetFlashMenu"}},
          {{"Blackout Varar", "blackoutMenu"}, {"Show Quick Tour & Shortcuts", "tourMenu", "<Control>slash"}}}},
        {"Window",
         {{{"Minimize", "minimize", "<Control>m"},
           {"Show Console Window", "focusConsoleMenu", "<Control>1"},
           {"Show Projector Window", "openProjectorAction", "<Control>2"}}}},
    };
    return menus;
}

constexpr const char* windowNumberKey = "klv-window-number";

ApplicationMenu* menuOf(gpointer self) { return static_cast<ApplicationMenu*>(self); }

void run(const std::function<void()>& command) {
    if (command) command();
}

}  // namespace

const GActionEntry ApplicationMenu::actions[] = {
    {"about", about, nullptr, nullptr, nullptr, {}},
    {"checkUpdatesMenu", checkUpdatesMenu, nullptr, nullptr, nullptr, {}},
    {"toggleOfflineMenu", toggleOfflineMenu, nullptr, nullptr, nullptr, {}},
    {"checkCrateMenu", checkCrateMenu, nullptr, nullptr, nullptr, {}},
    {"hide", hide, nullptr, nullptr, nullptr, {}},
    {"quit", quit, nullptr, nullptr, nullptr, {}},
    {"openShowMenu", openShowMenu, nullptr, nullptr, nullptr, {}},
    {"exportShowMenu", exportShowMenu, nullptr, nullptr, nullptr, {}},
    {"syncAudioMenu", syncAudioMenu, nullptr, nullptr, nullptr, {}},
    {"undo", undo, nullptr, nullptr, nullptr, {}},
    {"redo", redo, nullptr, nullptr, nullptr, {}},
    {"cut", cut, nullptr, nullptr, nullptr, {}},
    {"copy", copy, nullptr, nullptr, nullptr, {}},
    {"paste", paste, nullptr, nullptr, nullptr, {}},
    {"selectAll", selectAll, nullptr, nullptr, nullptr, {}},
    {"openProjectorAction", openProjectorAction, nullptr, nullptr, nullptr, {}},
    {"toggleJamModeMenu", toggleJamModeMenu, nullptr, nullptr, nullptr, {}},
    {"toggleLanRemoteMenu", toggleLanRemoteMenu, nullptr, nullptr, nullptr, {}},
    {"testArtNetFlashMenu", testArtNetFlashMenu, nullptr, nullptr, nullptr, {}},
    {"blackoutMenu", blackoutMenu, nullptr, nullptr, nullptr, {}},
    {"tourMenu", tourMenu, nullptr, nullptr, nullptr, {}},
    {"minimize", minimize, nullptr, nullptr, nullptr, {}},
    {"focusConsoleMenu", focusConsoleMenu, nullptr, nullptr, nullptr, {}},
    {"showWindow", showWindow, "u", nullptr, nullptr, {}},
};

ApplicationMenu::ApplicationMenu(GtkApplication* application, std::string appVersion, MenuCommands commands)
    : application(application), appVersion(std::move(appVersion)), commands(std::move(commands)) {
    g_action_map_add_action_entries(G_ACTION_MAP(application), actions, G_N_ELEMENTS(actions), this);

    GMenu* bar = g_menu_new();
    std::map<std::string, std::vector<const char*>> keysOfAction;
    for (const Menu& menu : menuBar()) {
        GMenu* submenu = g_menu_new();
        for (const MenuSection& items : menu.sections) {
            GMenu* section = g_menu_new();
            for (const MenuItem& item : items) {
                const std::string action = std::string("app.") + item.action;
                GMenuItem* entry = g_menu_item_new(item.title, action.c_str());
                // An action with two key equivalents shows each item's own.
                if (item.key != nullptr) {
                    g_menu_item_set_attribute(entry, "accel", "s", item.key);
                    keysOfAction[action].push_back(item.key);
                }
                g_menu_append_item(section, entry);
                g_object_unref(entry);
            }
            g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
        }
        if (std::string_view(menu.title) == "Window") {
            windowList = g_menu_new();
            g_menu_append_section(submenu, nullptr, G_MENU_MODEL(windowList));
        }
        g_menu_append_submenu(bar, menu.title, G_MENU_MODEL(submenu));
        g_object_unref(submenu);
    }
    // Setting the menu bar gives each action the key of its last item that
    // names one, so an action with two keys gets both only afterwards.
    gtk_application_set_menubar(application, G_MENU_MODEL(bar));
    g_object_unref(bar);
    for (auto& [action, keys] : keysOfAction) {
        keys.push_back(nullptr);
        gtk_application_set_accels_for_action(application, action.c_str(), keys.data());
    }

    // GTK's text bindings make Ctrl+/ "select all", and WebKit reads the
    // page's key bindings from them: left there, the tour's key would select
    // the page instead. The host has no text view of its own that needs it.
    auto* textView = static_cast<GtkTextViewClass*>(g_type_class_ref(GTK_TYPE_TEXT_VIEW));
    gtk_binding_entry_remove(gtk_binding_set_by_class(textView), GDK_KEY_slash, GDK_CONTROL_MASK);
    g_type_class_unref(textView);

    g_signal_connect(application, "window-added", G_CALLBACK(onWindowAdded), this);
    g_signal_connect(application, "window-removed", G_CALLBACK(onWindowRemoved), this);
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        watchWindow(GTK_WINDOW(item->data));
    }
    rebuildWindowList();
}

ApplicationMenu::~ApplicationMenu() {
    for (const GActionEntry& entry : actions) g_action_map_remove_action(G_ACTION_MAP(application), entry.name);
    g_signal_handlers_disconnect_by_data(application, this);
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        g_signal_handlers_disconnect_by_data(item->data, this);
    }
    g_object_unref(windowList);
}

void ApplicationMenu::about(GSimpleAction*, GVariant*, gpointer self) {
    gtk_show_about_dialog(gtk_application_get_active_window(menuOf(self)->application), "program-name", "KLV Varar",
                          "title", "About KLV Varar", "version", menuOf(self)->appVersion.c_str(), "comments",
                          "Live-performance show console host", nullptr);
}

void ApplicationMenu::checkUpdatesMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.checkUpdatesMenu);
}

void ApplicationMenu::toggleOfflineMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.toggleOfflineMenu);
}

void ApplicationMenu::checkCrateMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.checkCrateMenu);
}

void ApplicationMenu::hide(GSimpleAction*, GVariant*, gpointer self) {
    for (GList* item = gtk_application_get_windows(menuOf(self)->application); item != nullptr; item = item->next) {
        gtk_window_iconify(GTK_WINDOW(item->data));
    }
}

void ApplicationMenu::quit(GSimpleAction*, GVariant*, gpointer self) { run(menuOf(self)->commands.quit); }

void ApplicationMenu::openShowMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.openShowMenu);
}

void ApplicationMenu::exportShowMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.exportShowMenu);
}

void ApplicationMenu::syncAudioMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.syncAudioMenu);
}

void ApplicationMenu::undo(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_UNDO);
}

void ApplicationMenu::redo(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_REDO);
}

void ApplicationMenu::cut(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_CUT);
}

void ApplicationMenu::copy(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_COPY);
}

void ApplicationMenu::paste(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_PASTE);
}

void ApplicationMenu::selectAll(GSimpleAction*, GVariant*, gpointer self) {
    menuOf(self)->executeEditingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void ApplicationMenu::openProjectorAction(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.openProjectorAction);
}

void ApplicationMenu::toggleJamModeMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.toggleJamModeMenu);
}

void ApplicationMenu::toggleLanRemoteMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.toggleLanRemoteMenu);
}

void ApplicationMenu::testArtNetFlashMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.testArtNetFlashMenu);
}

void ApplicationMenu::blackoutMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.blackoutMenu);
}

void ApplicationMenu::tourMenu(GSimpleAction*, GVariant*, gpointer self) { run(menuOf(self)->commands.tourMenu); }

void ApplicationMenu::minimize(GSimpleAction*, GVariant*, gpointer self) {
    if (GtkWindow* window = gtk_application_get_active_window(menuOf(self)->application)) gtk_window_iconify(window);
}

void ApplicationMenu::focusConsoleMenu(GSimpleAction*, GVariant*, gpointer self) {
    run(menuOf(self)->commands.focusConsoleMenu);
}

void ApplicationMenu::showWindow(GSimpleAction*, GVariant* number, gpointer self) {
    const guint wanted = g_variant_get_uint32(number);
    for (GList* item = gtk_application_get_windows(menuOf(self)->application); item != nullptr; item = item->next) {
        if (GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item->data), windowNumberKey)) == wanted) {
            gtk_window_present(GTK_WINDOW(item->data));
            return;
        }
    }
}

// The Edit commands go to the web view that has the keyboard focus in the
// active window, as they would to the first responder.
void ApplicationMenu::executeEditingCommand(const char* command) const {
    GtkWindow* window = gtk_application_get_active_window(application);
    GtkWidget* focus = window != nullptr ? gtk_window_get_focus(window) : nullptr;
    if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus))
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
}

void ApplicationMenu::onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self) {
    menuOf(self)->watchWindow(window);
    menuOf(self)->rebuildWindowList();
}

void ApplicationMenu::onWindowRemoved(GtkApplication*, GtkWindow* window, gpointer self) {
    g_signal_handlers_disconnect_by_data(window, self);
    menuOf(self)->rebuildWindowList();
}

void ApplicationMenu::onWindowTitleChanged(GObject*, GParamSpec*, gpointer self) { menuOf(self)->rebuildWindowList(); }

void ApplicationMenu::watchWindow(GtkWindow* window) {
    g_object_set_data(G_OBJECT(window), windowNumberKey, GUINT_TO_POINTER(nextWindowNumber++));
    g_signal_connect(window, "notify::title", G_CALLBACK(onWindowTitleChanged), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
}

void ApplicationMenu::rebuildWindowList() {
    // The application lists its windows by recent focus; the menu by age.
    std::map<guint, GtkWindow*> byAge;
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        byAge[GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item->data), windowNumberKey))] = GTK_WINDOW(item->data);
    }
    g_menu_remove_all(windowList);
    for (const auto& [number, window] : byAge) {
        const char* title = gtk_window_get_title(window);
        GMenuItem* entry = g_menu_item_new(title != nullptr ? title : "", nullptr);
        g_menu_item_set_action_and_target_value(entry, "app.showWindow", g_variant_new_uint32(number));
        g_menu_append_item(windowList, entry);
        g_object_unref(entry);
    }
}

bool ApplicationMenu::isKeyEquivalent(const GdkEventKey* event) const {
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

// GTK runs application accelerators before the focused widget sees a key. For
// a key equivalent on a web view the order is turned round: the key goes to
// the page first. WebKit answers a key the page did not handle by sending the
// same event through the window again, and the web view declines it that
// time, so the key then falls through to the accelerator.
gboolean ApplicationMenu::onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self) {
    if (!menuOf(self)->isKeyEquivalent(event)) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
    return gtk_window_propagate_key_event(GTK_WINDOW(window), event);
}

}  // namespace klv
