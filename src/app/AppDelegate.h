#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace klv {

class ArtNetDMX;
class LocalVararServer;
class VararVault;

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

    const std::string appVersion = "2.4.0";
    const bool isSelfTest;

private:
    static void onStartup(GApplication* application, gpointer self);
    static void onActivate(GApplication* application, gpointer self);
    static void onShutdown(GApplication* application, gpointer self);
    static gboolean onTerminationSignal(gpointer self);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationShouldHandleReopen();
    void failLaunch();
    void armSelfTestWatchdog();
    void createConsoleWindow();
    void terminate();

    GtkApplication* application = nullptr;
    GtkWidget* consoleWindow = nullptr;
    std::optional<std::filesystem::path> webRootURL;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
    std::uint16_t serverPort = 0;
    std::unique_ptr<ArtNetDMX> artNet;
    std::set<std::uint32_t> knownScreenIDs;
    bool launched = false;
};

// Prints one line on standard output, flushes it and ends the process.
[[noreturn]] void printLineAndExit(const std::string& line, int status);

}  // namespace klv
