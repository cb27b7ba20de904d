#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace klv {

// The controller's menu commands, one member per action, named after it.
struct MenuCommands {
    std::function<void()> checkUpdatesMenu;
    std::function<void()> toggleOfflineMenu;
    std::function<void()> checkCrateMenu;
    std::function<void()> quit;
    std::function<void()> openShowMenu;
    std::function<void()> exportShowMenu;
    std::function<void()> syncAudioMenu;
    std::function<void()> openProjectorAction;
    std::function<void()> toggleJamModeMenu;
    std::function<void()> toggleLanRemoteMenu;
    std::function<void()> testArtNetFlashMenu;
    std::function<void()> blackoutMenu;
    std::function<void()> tourMenu;
    std::function<void()> focusConsoleMenu;
};

// The menu bar: five menus as a GMenu model on the application, each item
// bound to an application action with its Ctrl key equivalent. The standard
// commands (about, hide, the Edit commands, minimise, the window list) are
// handled here; the others go to the controller. Built once per launch.
//
// A key equivalent reaches the page first: on a web view it runs only when
// the page leaves the key alone, so a page that handles Ctrl+S keeps it.
class ApplicationMenu {
public:
    ApplicationMenu(GtkApplication* application, std::string appVersion, MenuCommands commands);
    ~ApplicationMenu();
    ApplicationMenu(const ApplicationMenu&) = delete;
    ApplicationMenu& operator=(const ApplicationMenu&) = delete;

private:
    // The action table: one handler per action, named after it.
    static const GActionEntry actions[];
    static void about(GSimpleAction*, GVariant*, gpointer self);
    static void checkUpdatesMenu(GSimpleAction*, GVariant*, gpointer self);
    static void toggleOfflineMenu(GSimpleAction*, GVariant*, gpointer self);
    static void checkCrateMenu(GSimpleAction*, GVariant*, gpointer self);
    static void hide(GSimpleAction*, GVariant*, gpointer self);
    static void quit(GSimpleAction*, GVariant*, gpointer self);
    static void openShowMenu(GSimpleAction*, GVariant*, gpointer self);
    static void exportShowMenu(GSimpleAction*, GVariant*, gpointer self);
    static void syncAudioMenu(GSimpleAction*, GVariant*, gpointer self);
    static void undo(GSimpleAction*, GVariant*, gpointer self);
    static void redo(GSimpleAction*, GVariant*, gpointer self);
    static void cut(GSimpleAction*, GVariant*, gpointer self);
    static void copy(GSimpleAction*, GVariant*, gpointer self);
    static void paste(GSimpleAction*, GVariant*, gpointer self);
    static void selectAll(GSimpleAction*, GVariant*, gpointer self);
    static void openProjectorAction(GSimpleAction*, GVariant*, gpointer self);
    static void toggleJamModeMenu(GSimpleAction*, GVariant*, gpointer self);
    static void toggleLanRemoteMenu(GSimpleAction*, GVariant*, gpointer self);
    static void testArtNetFlashMenu(GSimpleAction*, GVariant*, gpointer self);
    static void blackoutMenu(GSimpleAction*, GVariant*, gpointer self);
    static void tourMenu(GSimpleAction*, GVariant*, gpointer self);
    static void minimize(GSimpleAction*, GVariant*, gpointer self);
    static void focusConsoleMenu(GSimpleAction*, GVariant*, gpointer self);
    static void showWindow(GSimpleAction*, GVariant* number, gpointer self);

    static void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self);
    static void onWindowRemoved(GtkApplication*, GtkWindow* window, gpointer self);
    static void onWindowTitleChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);

    void executeEditingCommand(const char* command) const;
    bool isKeyEquivalent(const GdkEventKey* event) const;
    void watchWindow(GtkWindow* window);
    void rebuildWindowList();

    GtkApplication* const application;
    const std::string appVersion;
    const MenuCommands commands;
    GMenu* windowList = nullptr;
    guint nextWindowNumber = 1;
};

}  // namespace klv
