/*
 * Turns one table of menus into application actions and a GMenu bar, and keeps the Window menu in
 * step with the application's windows. The constructor depends on its order: actions and bar are
 * read from the table, and the bar must exist before the window list inside it can be filled. A
 * chosen item activates an action; onActivate finds the table row by the action's name and calls
 * its handler, which runs a shell command, a method of this class or a WebKit editing command.
 * Windows are told apart by a number stored on each, which the list's entries carry as their
 * action target.
 */
#include "app/ApplicationMenu.h"

#include <webkit2/webkit2.h>

#include <map>

#include "app/MenuAccelerators.h"
#include "bridge/ShellCommands.h"

namespace klv {
namespace {

constexpr const char* showWindowAction = "show-window";
// Object data key for a window's number. A window without the data reads as 0, and numbering
// starts at 1, so 0 is never a number that watchWindow gave out.
constexpr const char* windowNumberKey = "klv-window-number";

ApplicationMenu* menuOf(gpointer self) { return static_cast<ApplicationMenu*>(self); }

}  // namespace

// The handlers hold `this`, so they must not run after the menu is gone. Where two rows name one
// action, the first row's handler serves both: "open-projector" stands under Varar with
// Ctrl+Shift+P and under Window with Ctrl+2, and a click on either runs the Varar row. Rows that
// share a name therefore need the same handler.
std::vector<ApplicationMenu::Menu> ApplicationMenu::menuTable() {
    const auto own = [this](void (ApplicationMenu::*method)() const) -> Handler {
        return [this, method](GVariant*) { (this->*method)(); };
    };
    return {
        {"KLV Varar",
         {{{"About KLV Varar", "about", nullptr, own(&ApplicationMenu::showAbout)},
           {"Check for Updates...", "check-updates", nullptr, shell(&ShellCommands::checkUpdatesMenu)}},
          {{"Toggle Venue Offline Mode", "toggle-offline", "<Control><Shift>o",
            shell(&ShellCommands::toggleOfflineMenu)},
           {"Check Cloud Show Crate", "check-crate", "<Control>r", shell(&ShellCommands::checkCrateMenu)}},
          {{"Hide KLV Varar", "hide", "<Control>h", own(&ApplicationMenu::iconifyAll)},
           {"Quit KLV Varar", "quit", "<Control>q", shell(&ShellCommands::quit)}}}},
        {"File",
         {{{"Open Show Package (.klvshow)...", "open-show", "<Control>o", shell(&ShellCommands::openShowMenu)},
           {"Export Show Package (.klvshow)...", "export-show", "<Control>s",
            shell(&ShellCommands::exportShowMenu)}},
          {{"Sync Studio Audio for Offline Use", "sync-audio", nullptr, shell(&ShellCommands::syncAudioMenu)}}}},
        {"Edit",
         {{{"Undo", "undo", "<Control>z", editing(WEBKIT_EDITING_COMMAND_UNDO)},
           {"Redo", "redo", "<Control><Shift>z", editing(WEBKIT_EDITING_COMMAND_REDO)}},
          {{"Cut", "cut", "<Control>x", editing(WEBKIT_EDITING_COMMAND_CUT)},
           {"Copy", "copy", "<Control>c", editing(WEBKIT_EDITING_COMMAND_COPY)},
           {"Paste", "paste", "<Control>v", editing(WEBKIT_EDITING_COMMAND_PASTE)},
           {"Select All", "select-all", "<Control>a", editing(WEBKIT_EDITING_COMMAND_SELECT_ALL)}}}},
        {"Varar",
         {{{"Open Projector Output", "open-projector", "<Control><Shift>p",
            shell(&ShellCommands::openProjectorAction)},
           {"Toggle Jam Showcase Mode", "toggle-jam-mode", "<Control>j", shell(&ShellCommands::toggleJamModeMenu)},
           {"Toggle LAN Varar Remote", "toggle-lan-remote", nullptr, shell(&ShellCommands::toggleLanRemoteMenu)},
           {"Art-Net DMX Test Flash", "test-art-net-flash", nullptr, shell(&ShellCommands::testArtNetFlashMenu)}},
          {{"Blackout Varar", "blackout", nullptr, shell(&ShellCommands::blackoutMenu)},
           {"Show Quick Tour & Shortcuts", "tour", "<Control>slash", shell(&ShellCommands::tourMenu)}}}},
        {"Window",
         {{{"Minimize", "minimize", "<Control>m", own(&ApplicationMenu::iconifyActive)},
           {"Show Console Window", "focus-console", "<Control>1", shell(&ShellCommands::focusConsoleMenu)},
           {"Show Projector Window", "open-projector", "<Control>2", shell(&ShellCommands::openProjectorAction)}},
          {{nullptr, showWindowAction, nullptr,
            [this](GVariant* number) { presentWindow(g_variant_get_uint32(number)); }, G_VARIANT_TYPE_UINT32}}}},
    };
}

// Calls through the `commands` reference at activation time, so the ShellCommands object must
// outlive the actions. The activation's parameter is ignored.
ApplicationMenu::Handler ApplicationMenu::shell(void (ShellCommands::*command)()) const {
    return [this, command](GVariant*) { (commands.*command)(); };
}

// Captures the pointer, not a copy of the text, so `command` has to live as long as the table. The
// WebKit command names passed by menuTable are string literals and do.
ApplicationMenu::Handler ApplicationMenu::editing(const char* command) const {
    return [this, command](GVariant*) { executeEditingCommand(command); };
}

ApplicationMenu::ApplicationMenu(GtkApplication* application, std::string appVersion, ShellCommands& commands)
    : application(application), appVersion(std::move(appVersion)), commands(commands), table(menuTable()) {
    addActions();
    // buildMenuBar also sets windowList, which rebuildWindowList uses without a null check, so it
    // has to run before the window signals are connected and before the first rebuild.
    GMenu* bar = buildMenuBar();
    setMenuBarWithAccelerators(application, G_MENU_MODEL(bar));
    g_object_unref(bar);
    releaseTourKeyFromTextBindings();

    g_signal_connect(application, "window-added", G_CALLBACK(onWindowAdded), this);
    g_signal_connect(application, "window-removed", G_CALLBACK(onWindowRemoved), this);
    // The signals report windows added from now on; this loop takes in the ones the application
    // already has. One rebuild after it lists them together.
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        watchWindow(GTK_WINDOW(item->data));
    }
    rebuildWindowList();
}

// The application and its windows can outlive this object, and their signal handlers and actions
// hold a bare pointer to it, so each of them is taken off here.
ApplicationMenu::~ApplicationMenu() {
    for (const Menu& menu : table) {
        for (const Section& section : menu.sections) {
            // A name that two rows share is removed twice; the second removal finds no such action
            // and does nothing.
            for (const Item& item : section) g_action_map_remove_action(G_ACTION_MAP(application), item.action);
        }
    }
    g_signal_handlers_disconnect_by_data(application, this);
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        g_signal_handlers_disconnect_by_data(item->data, this);
    }
    // Gives back the extra reference that buildMenuBar took on the window section.
    g_object_unref(windowList);
}

// Searches in table order and returns the first row with that name, or null. The comparison is by
// text, not by pointer. The result points into the constant table, so it stays valid as long as
// the menu.
const ApplicationMenu::Item* ApplicationMenu::itemOf(std::string_view action) const {
    for (const Menu& menu : table) {
        for (const Section& section : menu.sections) {
            for (const Item& item : section) {
                if (action == item.action) return &item;
            }
        }
    }
    return nullptr;
}

// One action per name, added by the first item that names it.
void ApplicationMenu::addActions() {
    for (const Menu& menu : table) {
        for (const Section& section : menu.sections) {
            for (const Item& item : section) {
                // Compares addresses: a later row with a name already taken gets the earlier row
                // back from itemOf and is skipped. Adding it again would replace the first action
                // in the map.
                if (itemOf(item.action) != &item) continue;
                GSimpleAction* action = g_simple_action_new(item.action, item.parameterType);
                g_signal_connect(action, "activate", G_CALLBACK(onActivate), this);
                g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
                // The action map holds its own reference, so the local one is dropped.
                g_object_unref(action);
            }
        }
    }
}

// Returns a new reference that the caller must release. Submenus and sections are released here as
// soon as their parent model holds them.
GMenu* ApplicationMenu::buildMenuBar() {
    GMenu* bar = g_menu_new();
    for (const Menu& menu : table) {
        GMenu* submenu = g_menu_new();
        for (const Section& items : menu.sections) {
            GMenu* section = g_menu_new();
            for (const Item& item : items) {
                if (item.title == nullptr) {
                    // The untitled row adds no entry. Its section is still appended below, empty
                    // at first, and the reference kept here lets rebuildWindowList change the same
                    // model later, so the change shows in the menu without building the bar again.
                    windowList = G_MENU(g_object_ref(section));
                    continue;
                }
                // Menu items name an application action with the "app." prefix, while the action
                // map knows it by the bare name.
                const std::string action = std::string("app.") + item.action;
                GMenuItem* entry = g_menu_item_new(item.title, action.c_str());
                // An action with two key equivalents shows each item's own.
                if (item.accelerator != nullptr) g_menu_item_set_attribute(entry, "accel", "s", item.accelerator);
                g_menu_append_item(section, entry);
                g_object_unref(entry);
            }
            g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
        }
        g_menu_append_submenu(bar, menu.title, G_MENU_MODEL(submenu));
        g_object_unref(submenu);
    }
    return bar;
}

// Every action of the table runs here, through the item that added it.
void ApplicationMenu::onActivate(GSimpleAction* action, GVariant* parameter, gpointer self) {
    // `parameter` is null for actions without a parameter type; for the window list it holds the
    // window's number.
    if (const Item* item = menuOf(self)->itemOf(g_action_get_name(G_ACTION(action)))) item->handler(parameter);
}

void ApplicationMenu::showAbout() const {
    gtk_show_about_dialog(gtk_application_get_active_window(application), "program-name", "KLV Varar", "title",
                          "About KLV Varar", "version", appVersion.c_str(), "comments",
                          "Live-performance show console host", nullptr);
}

void ApplicationMenu::iconifyAll() const {
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        gtk_window_iconify(GTK_WINDOW(item->data));
    }
}

void ApplicationMenu::iconifyActive() const {
    if (GtkWindow* window = gtk_application_get_active_window(application)) gtk_window_iconify(window);
}

// Does nothing when no window bears the number, as when it was removed after the entry was made.
void ApplicationMenu::presentWindow(guint number) const {
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        if (GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item->data), windowNumberKey)) == number) {
            gtk_window_present(GTK_WINDOW(item->data));
            return;
        }
    }
}

// The Edit commands go to the web view that has the keyboard focus in the
// active window, as they would to the first responder.
void ApplicationMenu::executeEditingCommand(const char* command) const {
    // Without an active window, or with the focus on a widget that is not a web view, the command
    // has no effect.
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
    // Only the handlers connected with this object as data go; others on the window stay. The
    // destructor walks just the windows the application still lists, so a removed one must be let
    // go here.
    g_signal_handlers_disconnect_by_data(window, self);
    menuOf(self)->rebuildWindowList();
}

void ApplicationMenu::onWindowTitleChanged(GObject*, GParamSpec*, gpointer self) { menuOf(self)->rebuildWindowList(); }

// Has to run before rebuildWindowList, which sorts by the number set here. Numbers are not reused:
// after windows 1, 2 and 3, closing 2 and opening another gives 1, 3 and 4, so the new window
// comes last and an old entry cannot reach it.
void ApplicationMenu::watchWindow(GtkWindow* window) {
    g_object_set_data(G_OBJECT(window), windowNumberKey, GUINT_TO_POINTER(nextWindowNumber++));
    g_signal_connect(window, "notify::title", G_CALLBACK(onWindowTitleChanged), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
}

// Empties the section and fills it again on each change of windows or titles. The map's key order
// does the sorting: windows listed by focus as 3, 1, 2 come out as 1, 2, 3.
void ApplicationMenu::rebuildWindowList() {
    // The application lists its windows by recent focus; the menu by age.
    std::map<guint, GtkWindow*> byAge;
    for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
        byAge[GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item->data), windowNumberKey))] = GTK_WINDOW(item->data);
    }
    const std::string action = std::string("app.") + showWindowAction;
    g_menu_remove_all(windowList);
    for (const auto& [number, window] : byAge) {
        const char* title = gtk_window_get_title(window);
        GMenuItem* entry = g_menu_item_new(title != nullptr ? title : "", nullptr);
        // The target's type must match the row's parameter type in menuTable, uint32, which its
        // handler reads. The new variant is floating and the menu item takes it over, so it needs
        // no release.
        g_menu_item_set_action_and_target_value(entry, action.c_str(), g_variant_new_uint32(number));
        g_menu_append_item(windowList, entry);
        g_object_unref(entry);
    }
}

// GTK runs application accelerators before the focused widget sees a key. For
// a key equivalent on a web view the order is turned round: the key goes to
// the page first. WebKit answers a key the page did not handle by sending the
// same event through the window again, and the web view declines it that
// time, so the key then falls through to the accelerator.
gboolean ApplicationMenu::onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self) {
    // Returning FALSE leaves the key to GTK's usual order, accelerators first. That holds for keys
    // that are no key equivalent and for a focus outside a web view.
    if (!isKeyEquivalent(menuOf(self)->application, event)) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
    // TRUE means the focused view took the key, which ends the handling of this event before an
    // accelerator can run.
    return gtk_window_propagate_key_event(GTK_WINDOW(window), event);
}

}  // namespace klv
