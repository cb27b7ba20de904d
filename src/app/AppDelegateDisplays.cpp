/*
 * Creates the display controller and connects it to the console window, the web engine and the
 * bridge through callbacks. The callbacks read this controller's members when they are called, so
 * the displays can be set up before the console window exists. The bridge must already be there,
 * as its dispatcher takes the display methods.
 */
#include "app/AppDelegate.h"
#include "app/ConsoleWindow.h"
#include "app/WebEngine.h"
#include "bridge/NativeBridge.h"
#include "display/DisplayBridge.h"
#include "display/DisplayController.h"
#include "vault/VararVault.h"

namespace klv {

// Before the console window: its user script lists the methods bound here.
void AppDelegate::setupDisplays() {
    // The window callbacks cope with a missing window; the two that read webDataStore need
    // createConsoleWindow to have set it.
    displays = std::make_unique<DisplayController>(
        serverPort, vault->settings(),
        DisplayController::Host{
            .consoleWindow = [this] { return consoleWindow ? consoleWindow->window() : nullptr; },
            .consoleReady = [this] { return consoleReady && consoleWindow != nullptr; },
            .evaluateInConsole = [this](const std::string& script) { evaluateInConsole(script); },
            .updateWindowSubtitle = [this] { updateWindowSubtitle(); },
            .webContext = [this] { return webDataStore->context(); },
            .newViewSettings = [this] { return webDataStore->newViewSettings(); },
            .popupUserScript = [this] { return userScript(); },
            .onBridgeMessage = [this](const Dict& body) { bridge->receive(body); },
        });
    bindDisplayMethods(bridge->dispatcher(), *displays, vault->settings(),
                       DisplayBridgeHost{
                           .rigStatus = [this] { return bridge->rigStatusDict(); },
                           .updateWindowSubtitle = [this] { updateWindowSubtitle(); },
                           .replyWhenSettingsWritten =
                               [this](BridgeReply reply, std::function<Dict()> status) {
                                   bridge->replyWhenSettingsWritten(std::move(reply), std::move(status));
                               },
                       });
    displays->start();
}

// Needs the displays and the window; createConsoleWindow calls it once the window is made.
void AppDelegate::attachConsoleToDisplays() { displays->attachConsoleWebView(consoleWindow->webView()); }

// Zero until setupDisplays has run, so the subtitle and the rig facts can ask early.
int AppDelegate::displayCount() const { return displays ? displays->displayCount() : 0; }

bool AppDelegate::projectorOpen() const { return displays && displays->projectorOpen(); }

}  // namespace klv
