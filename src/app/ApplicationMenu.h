#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klv {

class ShellCommands;

// The menu bar: five menus as a GMenu model on the application, each item
// bound to an application action with its Ctrl key equivalent. One table
// holds every item with its action's handler: the standard commands (about,
// hide, the Edit commands, minimise, the window list) are handled here; the
// others are the shell's commands. Built once per launch.
//
// A key equivalent reaches the page first: on a web view it runs only when
// the page leaves the key alone, so a page that handles Ctrl+S keeps it.
class ApplicationMenu {
public:
    ApplicationMenu(GtkApplication* application, std::string appVersion, ShellCommands& commands);
    ~ApplicationMenu();
    ApplicationMenu(const ApplicationMenu&) = delete;
    ApplicationMenu& operator=(const ApplicationMenu&) = delete;

private:
    // What an action does with its parameter (null for an action without one).
    using Handler = std::function<void(GVariant* parameter)>;

    // One item of the menu bar, the action it names and what that action
    // does. Two items may name one action (each shows its own key); the
    // first adds it. The window list's items come and go with the windows:
    // its row has no title and stands for the section that lists them.
    struct Item {
        const char* title;
        const char* action;       // an application action, without "app."
        const char* accelerator;  // GTK accelerator syntax; none when null
        Handler handler;
        const GVariantType* parameterType = nullptr;
    };
    // A menu's items between separators.
    using Section = std::vector<Item>;
    struct Menu {
        const char* title;
        std::vector<Section> sections;
    };

    std::vector<Menu> menuTable();
    Handler shell(void (ShellCommands::*command)()) const;
    Handler editing(const char* command) const;
    const Item* itemOf(std::string_view action) const;
    void addActions();
    GMenu* buildMenuBar();

    static void onActivate(GSimpleAction* action, GVariant* parameter, gpointer self);
    static void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self);
    static void onWindowRemoved(GtkApplication*, GtkWindow* window, gpointer self);
    static void onWindowTitleChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);

    void showAbout() const;
    void iconifyAll() const;
    void iconifyActive() const;
    void presentWindow(guint number) const;
    void executeEditingCommand(const char* command) const;
    void watchWindow(GtkWindow* window);
    void rebuildWindowList();

    GtkApplication* const application;
    const std::string appVersion;
    ShellCommands& commands;
    const std::vector<Menu> table;
    GMenu* windowList = nullptr;
    guint nextWindowNumber = 1;
};

}  // namespace klv
