#include "app/AppDelegate.h"

#include <glib-unix.h>
#include <signal.h>

#include "app/ApplicationMenu.h"
#include "app/ConsoleStorageChannel.h"
#include "app/ConsoleWindow.h"
#include "app/DesktopShell.h"
#include "app/ProcessExit.h"
#include "app/Resources.h"
#include "app/SelfTest.h"
#include "app/WebEngine.h"
#include "app/WebRoot.h"
#include "artnet/ArtNetDMX.h"
#include "bridge/ConsolePage.h"
#include "bridge/NativeBridge.h"
#include "bridge/PageScripts.h"
#include "bridge/RigState.h"
#include "bridge/ShellCommands.h"
#include "common/Loopback.h"
#include "common/MainLoopWatch.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "display/DisplayController.h"
#include "osc/OscServer.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

constexpr const char* applicationId = "io.klvvarar.Varar";
constexpr const char* preferDarkTheme = "gtk-application-prefer-dark-theme";

// GTK loads its theme as it makes its settings, and setting the dark preference
// afterwards loads the whole theme again. Made the preference's default before
// GTK starts, the first load is already the dark one.
void makeDarkThemeTheDefault() {
    auto* settingsClass = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_SETTINGS));
    G_PARAM_SPEC_BOOLEAN(g_object_class_find_property(settingsClass, preferDarkTheme))->default_value = TRUE;
    g_type_class_unref(settingsClass);
}

}  // namespace

AppDelegate::AppDelegate(bool isSelfTest)
    : isSelfTest(isSelfTest),
      // Where the session has neither the ScreenSaver service nor the desktop
      // portal, GTK's idle inhibition asks the GNOME or Xfce session manager.
      sleepLock(std::make_unique<SleepAssertion>(SleepAssertion::Fallback{
          .inhibit = [this]() -> std::optional<std::uint32_t> {
              if (application == nullptr) return std::nullopt;
              const guint cookie = gtk_application_inhibit(application, nullptr, GTK_APPLICATION_INHIBIT_IDLE,
                                                           "KLV Varar Live Performance");
              if (cookie == 0) return std::nullopt;
              return cookie;
          },
          .uninhibit = [this](std::uint32_t cookie) {
              if (application != nullptr) gtk_application_uninhibit(application, cookie);
          },
      })),
      openingMidiBridge(std::async(std::launch::async, [] { return std::make_unique<CoreMIDIBridge>(); })) {}

AppDelegate::~AppDelegate() {
    // The device callbacks reach into the parts below; they go first.
    midiBridge.reset();
    sleepLock.reset();
    selfTest.reset();
    consoleWindow.reset();
    menu.reset();
    if (application != nullptr) g_object_unref(application);
}

int AppDelegate::run(int argc, char** argv) {
    // Self-test runs are never forwarded to (or reached by) a running instance.
    // Without an application id they also skip exporting the application on
    // the session bus, which would otherwise come before the page's first load.
    GApplicationFlags flags = isSelfTest ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_HANDLES_OPEN;
    application = gtk_application_new(isSelfTest ? nullptr : applicationId, flags);
    g_signal_connect(application, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(application, "shutdown", G_CALLBACK(onShutdown), this);
    g_signal_connect(application, "open", G_CALLBACK(onOpen), this);
    g_unix_signal_add(SIGINT, onTerminationSignal, this);
    g_unix_signal_add(SIGTERM, onTerminationSignal, this);
    makeDarkThemeTheDefault();
    return g_application_run(G_APPLICATION(application), argc, argv);
}

void AppDelegate::onStartup(GApplication* application, gpointer self) {
    // Closing the last window does not end the application by itself.
    g_application_hold(application);
    static_cast<AppDelegate*>(self)->applicationDidFinishLaunching();
}

void AppDelegate::onActivate(GApplication*, gpointer self) {
    static_cast<AppDelegate*>(self)->applicationShouldHandleReopen();
}

void AppDelegate::onShutdown(GApplication*, gpointer self) {
    static_cast<AppDelegate*>(self)->applicationWillTerminate();
}

void AppDelegate::onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    auto* delegate = static_cast<AppDelegate*>(self);
    if (!delegate->shell) return;
    std::vector<std::string> urls;
    for (gint index = 0; index < count; ++index) {
        g_autofree gchar* uri = g_file_get_uri(files[index]);
        if (uri != nullptr) urls.emplace_back(uri);
    }
    delegate->shell->applicationOpen(urls);
}

gboolean AppDelegate::onTerminationSignal(gpointer self) {
    static_cast<AppDelegate*>(self)->terminate();
    return G_SOURCE_CONTINUE;
}

void AppDelegate::applicationDidFinishLaunching() {
    if (launched) return;
    launched = true;
    if (const char* report = g_getenv("KLV_VARAR_LOOP_STALLS"); report != nullptr && *report != '\0') {
        loopWatch = std::make_unique<MainLoopWatch>(report);
    }
    // Only a user's own GTK settings can have turned the preference off again.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), preferDarkTheme, &dark, nullptr);
    if (!dark) g_object_set(gtk_settings_get_default(), preferDarkTheme, TRUE, nullptr);
    // The main loop has not run yet, so no refresh that the MIDI service
    // posted from its own threads reaches the page before this thread owns it.
    midiBridge = openingMidiBridge.get();

    std::error_code error;
    const std::filesystem::path webRoot = resolveWebRoot(executableDirectory(), std::filesystem::current_path(error));
    vault = std::make_unique<VararVault>(VararVault::Options{webRoot, VararVault::chooseVaultRoot()});
    // The self-test never opens a socket, so it cannot disturb a rig.
    artNet = std::make_unique<ArtNetDMX>(
        ArtNetDMX::Options{.config = vault->settings().artNetConfig(),
                           .dryRun = isSelfTest,
                           .sacnConfig = vault->settings().sacnConfig(),
                           .sacnCid = e131CidFromUuid(vault->settings().sacnCid())});
    server = std::make_unique<LocalVararServer>(webRoot, *vault);
    serverPort = server->start();
    if (serverPort == 0) {
        failLaunch();
        return;
    }
    // Loaded while the launch goes on, before the list's first connection.
    audioLibraryLoader = std::jthread([] { AudioInputList::loadClientLibrary(); });
    audioInputs = std::make_unique<AudioInputList>();
    rig = std::make_unique<RigState>(
        appVersion, RigState::Owners{*vault, *server, *artNet, *midiBridge, *sleepLock, *audioInputs});
    consolePage = std::make_unique<ConsolePage>(*midiBridge, *audioInputs);
    osc = std::make_unique<OscServer>(server->remotePairing(), [page = consolePage.get()](const auto& actions) {
        page->oscActions(actions);
    });
    bridge = std::make_shared<NativeBridge>(
        NativeBridge::Services{*vault, *server, *artNet, *audioInputs, *rig, *osc});
    // Before the console window: its user script lists the methods bound here.
    displays = std::make_unique<DisplayController>(
        serverPort, DisplayController::Services{vault->settings(), *consolePage, *rig, bridge->dispatcher()},
        DisplayController::Host{
            .consoleWindow = [this] { return consoleWindow ? consoleWindow->window() : nullptr; },
            .webContext = [this] { return webDataStore->context(); },
            .newViewSettings = [this] { return webDataStore->newViewSettings(); },
            .popupUserScript = [this] { return userScript(); },
        });
    displays->bindMethods();
    rig->setDisplays(displays.get());
    desktop = std::make_unique<DesktopShell>(DesktopShell::Parts{
        .application = application,
        .appVersion = appVersion,
        .consoleWindow = [this] { return consoleWindow.get(); },
    });
    shell = std::make_shared<ShellCommands>(
        appVersion, isSelfTest, ShellCommands::Services{*vault, *server, *artNet, *consolePage, *rig, *displays, *desktop});
    shell->bindMethods(bridge->dispatcher());
    rig->connect([this](RigState::PageRefresh) { updateWindowSubtitle(); });
    rig->connect([page = consolePage.get()](RigState::PageRefresh refresh) {
        if (refresh == RigState::PageRefresh::yes) page->refreshRig();
    });
    setupMidiCallbacks();
    setupRemoteCallbacks();
    displays->start();

    if (isSelfTest) {
        createConsoleWindow();
        selfTest = std::make_unique<SelfTest>(*consoleWindow, *rig, *artNet, *server, serverPort);
        consolePage->whenReady([this] { selfTest->probe(); });
        return;
    }
    // A remote left on in the last run comes back on; the result shows in the console.
    if (vault->settings().lanRemoteEnabled()) server->setLanRemoteEnabled(true);
    osc->configure(vault->settings().oscConfig());
    menu = std::make_unique<ApplicationMenu>(application, appVersion, *shell);
    sleepLock->setEnabled(true);
    createConsoleWindow();
}

// The devices' changes reach the rig, and their events the console page.
void AppDelegate::setupMidiCallbacks() {
    audioInputs->setOnChanged([rig = rig.get(), page = consolePage.get()] {
        rig->changed(RigState::PageRefresh::yes);
        page->audioInputsChanged();
    });
    midiBridge->onInputsChanged = [rig = rig.get(), page = consolePage.get()](const std::vector<std::string>& names) {
        rig->changed(RigState::PageRefresh::no);
        page->midiInputsChanged(names);
    };
    midiBridge->onMidiBytes = [page = consolePage.get()](const MidiMessage& bytes) { page->midiReceived(bytes); };
    midiBridge->onBatchDelivered = [page = consolePage.get()] { page->midiBatchDelivered(); };
}

void AppDelegate::setupRemoteCallbacks() {
    server->setOnRemoteAction([page = consolePage.get()](const std::string& action) { page->remoteAction(action); });
}

std::string AppDelegate::userScript() const {
    return consoleUserScript(bundledResourceText("ConsoleUserScript.js"), appVersion,
                             bridge->dispatcher().answeredMethods(), midiBridge->inputNames());
}

void AppDelegate::createConsoleWindow() {
    webDataStore = std::make_unique<WebEngine>(isSelfTest);
    const std::string origin = loopbackOrigin(serverPort);
    std::vector<std::string> userScripts{userScript()};
    if (!isSelfTest) {
        consoleStorage = std::make_unique<ConsoleStorageChannel>(vault->consoleStorage(), origin);
        // First, so the storage is seeded before any of the page's scripts reads it.
        userScripts.insert(userScripts.begin(), consoleStorage->userScript(bundledResourceText("ConsoleStorage.js")));
    }
    consoleWindow = std::make_unique<ConsoleWindow>(
        application, *webDataStore, origin, userScripts,
        ConsoleWindow::Callbacks{
            .onBridgeMessage = [bridge = bridge.get()](const Dict& body, const std::shared_ptr<PageChannel>& from) {
                bridge->dispatcher().receive(body, from);
            },
            .onLoadFinished = [page = consolePage.get()] { page->loadFinished(); },
            .onCloseRequested =
                [this] {
                    if (isSelfTest) return;
                    displays->consoleWindowWillClose();
                    terminate();
                },
        });
    consolePage->attach(consoleWindow->page());
    if (consoleStorage) consoleStorage->listen(consoleWindow->webView());
    displays->attachConsoleWebView(consoleWindow->webView());
    updateWindowSubtitle();
    std::string url = origin + "/visuals.html";
    if (isSelfTest) url += "?notour=1";
    consoleWindow->load(url);
    if (!isSelfTest) consoleWindow->present();
}

void AppDelegate::updateWindowSubtitle() {
    if (consoleWindow) consoleWindow->setSubtitle(rig->windowSubtitle());
}

void AppDelegate::failLaunch() {
    if (isSelfTest) finishWithLine(R"({"ok":false,"error":"Failed to start loopback HTTP server"})", 1);
    GtkWidget* alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                              "Could not start local stage server");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s",
                                             "All candidate loopback ports (49152\u201349165) were unavailable.");
    gtk_window_set_title(GTK_WINDOW(alert), "KLV Varar");
    gtk_dialog_run(GTK_DIALOG(alert));
    gtk_widget_destroy(alert);
    terminate();
}

void AppDelegate::applicationShouldHandleReopen() {
    if (isSelfTest || !consoleWindow) return;
    consoleWindow->present();
}

void AppDelegate::terminate() { g_application_quit(G_APPLICATION(application)); }

void AppDelegate::applicationWillTerminate() {
    // First, so that quitting with output on leaves the rig dark.
    if (artNet) artNet->shutdown();
    sleepLock->setEnabled(false);
    if (server) server->stop();
}

}  // namespace klv
