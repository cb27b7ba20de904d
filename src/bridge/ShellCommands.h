#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BridgeReply.h"
#include "bridge/RigState.h"
#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class BridgeDispatcher;
class ConsolePage;
class LocalVararServer;
class VararVault;

// What the shell's commands need of the desktop: its file choosers, its
// dialogs and its windows.
class ShellDesktop {
public:
    using ChosenFile = std::function<void(std::optional<std::filesystem::path> path)>;

    virtual void chooseShowFileToOpen(ChosenFile completion) = 0;
    virtual void chooseShowFileToSave(const std::string& defaultName, ChosenFile completion) = 0;
    virtual void showUpdateResult(const Dict& result) = 0;
    virtual void presentConsole() = 0;
    virtual void quit() = 0;

protected:
    ~ShellDesktop() = default;
};

// The shell's commands, each written once for the menu bar, the bridge and
// the links the desktop opens the application with. A setting has one owner,
// changed here in one direction, and the rig hears of each change. Main
// thread only.
class ShellCommands : public std::enable_shared_from_this<ShellCommands> {
public:
    struct Services {
        VararVault& vault;
        LocalVararServer& server;
        ArtNetDMX& artNet;
        ConsolePage& page;
        RigState& rig;
        DisplayRig& displays;
        ShellDesktop& desktop;
    };

    ShellCommands(std::string appVersion, bool isSelfTest, Services services);
    ShellCommands(const ShellCommands&) = delete;
    ShellCommands& operator=(const ShellCommands&) = delete;

    // Binds "setOfflineMode", "setLanRemote", "exportShowFile" and
    // "importShowFile" into the bridge's method table.
    void bindMethods(BridgeDispatcher& dispatcher);

    // The menu bar's commands.
    void checkUpdatesMenu();
    void toggleOfflineMenu();
    void checkCrateMenu();
    void openShowMenu();
    void exportShowMenu();
    void syncAudioMenu();
    void openProjectorAction();
    void toggleJamModeMenu();
    void toggleLanRemoteMenu();
    void testArtNetFlashMenu();
    void blackoutMenu();
    void tourMenu();
    void focusConsoleMenu();
    void quit();

    // Links and show files the desktop hands over; those that come before the
    // console page is ready wait for it, in order.
    void applicationOpen(const std::vector<std::string>& urls);

private:
    void setOfflineMode(bool enabled, RigState::PageRefresh refresh);
    // The status the server answers with, its "enabled" recorded as the setting.
    Dict setLanRemote(bool enabled, RigState::PageRefresh refresh);
    void handleExternalURL(const std::string& url);
    using OpenedShow = std::function<void(std::optional<std::string> text, std::optional<std::string> fileName)>;
    void openShowDialog(OpenedShow completion);
    using SavedShow = std::function<void(std::optional<std::string> fileName)>;
    void saveShowDialog(const std::string& defaultName, const std::string& content, SavedShow completion);

    const std::string appVersion;
    const bool isSelfTest;
    const Services services;
};

}  // namespace klv
