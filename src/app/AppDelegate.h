#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/AppVersionInfo.h"
#include "common/Dict.h"

namespace klv {

class ApplicationMenu;
class ArtNetDMX;
class ConsoleStorageChannel;
class ConsoleWindow;
class CoreMIDIBridge;
class DisplayController;
class HealthRequest;
class LocalVararServer;
class NativeBridge;
class SleepAssertion;
class VararVault;
class WebEngine;
struct RigFacts;

// The one application controller: owns every long-lived service and window,
// runs the launch sequence once and tears the services down at termination.
class AppDelegate {
public:
    explicit AppDelegate(bool isSelfTest);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Runs the GTK application until it quits; returns the exit status.
    int run(int argc, char** argv);

    const std::string appVersion{klv::appVersion};
    const bool isSelfTest;

private:
    static void onStartup(GApplication* application, gpointer self);
    static void onActivate(GApplication* application, gpointer self);
    static void onShutdown(GApplication* application, gpointer self);
    static void onOpen(GApplication* application, GFile** files, gint count, gchar* hint, gpointer self);
    static gboolean onTerminationSignal(gpointer self);

    // Launch and termination.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationShouldHandleReopen();
    void failLaunch();
    void terminate();

    // The console window and its page.
    void createConsoleWindow();
    std::string consoleURL() const;
    std::string userScript() const;
    void onConsoleLoadFinished();
    void setupMidiCallbacks();
    void setupRemoteCallbacks();
    void evaluateInConsole(const std::string& script);
    void updateWindowSubtitle();
    RigFacts rigFacts() const;
    int displayCount() const;
    bool projectorOpen() const;

    // Displays, the projector and the windows pages open.
    void setupDisplays();
    void attachConsoleToDisplays();

    // The menu bar and its commands, external URLs and show files.
    void installMenuBar();
    void checkUpdatesMenu();
    void toggleOfflineMenu();
    void checkCrateMenu();
    void openShowMenu();
    void exportShowMenu();
    void syncAudioMenu();
    void toggleJamModeMenu();
    void toggleLanRemoteMenu();
    void testArtNetFlashMenu();
    void blackoutMenu();
    void tourMenu();
    void focusConsoleMenu();
    void refreshConsoleRig();
    void applicationOpen(const std::vector<std::string>& urls);
    void deliverPendingUrls();
    void handleExternalURL(const std::string& url);
    using OpenedShow = std::function<void(std::optional<std::string> text, std::optional<std::string> fileName)>;
    void openShowDialog(OpenedShow completion);
    using SavedShow = std::function<void(std::optional<std::string> fileName)>;
    void saveShowDialog(const std::string& defaultName, const std::string& content, SavedShow completion);
    void bindShowFileMethods();

    // Self-test mode.
    void armSelfTestWatchdog();
    void runSelfTestProbe(int attempt);
    void verifyHealthAndExit(const Dict& jsReport);

    GtkApplication* application = nullptr;
    std::unique_ptr<WebEngine> webDataStore;
    // Carries the page's local storage to the vault; none in a self-test,
    // which leaves the vault as it found it.
    std::unique_ptr<ConsoleStorageChannel> consoleStorage;
    std::unique_ptr<ConsoleWindow> consoleWindow;
    std::unique_ptr<DisplayController> displays;
    bool consoleReady = false;
    // The page calls for the MIDI messages of the batch being delivered.
    std::string pendingMidiScript;
    std::vector<std::string> pendingUrls;
    std::optional<std::filesystem::path> webRootURL;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
    std::uint16_t serverPort = 0;
    std::shared_ptr<NativeBridge> bridge;
    std::unique_ptr<ArtNetDMX> artNet;
    std::unique_ptr<SleepAssertion> sleepLock;
    // The MIDI service opens on a thread of its own from construction, while
    // GTK starts; the launch takes the bridge over before anything uses it.
    std::future<std::unique_ptr<CoreMIDIBridge>> openingMidiBridge;
    std::unique_ptr<CoreMIDIBridge> midiBridge;
    std::unique_ptr<HealthRequest> healthRequest;  // created by the self-test
    std::unique_ptr<ApplicationMenu> menu;
    // Loads the sound server's library while the console page loads.
    std::jthread audioLibraryLoader;
    bool launched = false;
};

}  // namespace klv
