#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/AppVersionInfo.h"

namespace klv {

class ApplicationMenu;
class ArtNetDMX;
class AudioInputList;
class ConsolePage;
class ConsoleStorageChannel;
class ConsoleWindow;
class CoreMIDIBridge;
class DesktopShell;
class DisplayController;
class LocalVararServer;
class MainLoopWatch;
class NativeBridge;
class OscServer;
class RigState;
class SelfTest;
class ShellCommands;
class SleepAssertion;
class VararVault;
class WebEngine;

// The one application controller: owns every long-lived service and window,
// runs the launch sequence once and tears the services down at termination.
// GApplication's startup, activate, open and shutdown signals reach it here;
// each other job belongs to a part it owns.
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

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationShouldHandleReopen();
    void failLaunch();
    void terminate();
    void setupMidiCallbacks();
    void setupRemoteCallbacks();
    void createConsoleWindow();
    void updateWindowSubtitle();
    std::string userScript() const;

    GtkApplication* application = nullptr;
    // Only when KLV_VARAR_LOOP_STALLS names its report file.
    std::unique_ptr<MainLoopWatch> loopWatch;
    std::unique_ptr<SleepAssertion> sleepLock;
    // The MIDI service opens on a thread of its own from construction, while
    // GTK starts; the launch takes the bridge over before anything uses it.
    std::future<std::unique_ptr<CoreMIDIBridge>> openingMidiBridge;
    std::unique_ptr<CoreMIDIBridge> midiBridge;
    // Declared in the order of the launch, so that each part goes before
    // the parts it uses.
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<ArtNetDMX> artNet;
    std::unique_ptr<LocalVararServer> server;
    std::uint16_t serverPort = 0;
    std::jthread audioLibraryLoader;
    std::unique_ptr<AudioInputList> audioInputs;
    std::unique_ptr<RigState> rig;
    std::unique_ptr<ConsolePage> consolePage;
    std::unique_ptr<OscServer> osc;
    std::shared_ptr<NativeBridge> bridge;
    std::unique_ptr<WebEngine> webDataStore;
    std::unique_ptr<DisplayController> displays;
    std::unique_ptr<DesktopShell> desktop;
    std::shared_ptr<ShellCommands> shell;
    std::unique_ptr<ApplicationMenu> menu;
    // Carries the page's local storage to the vault; none in a self-test,
    // which leaves the vault as it found it.
    std::unique_ptr<ConsoleStorageChannel> consoleStorage;
    std::unique_ptr<ConsoleWindow> consoleWindow;
    std::unique_ptr<SelfTest> selfTest;
    bool launched = false;
};

}  // namespace klv
