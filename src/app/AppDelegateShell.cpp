/*
 * Carries out menu commands, opens files and links passed to the application, and answers the
 * bridge's requests to import or export a show. Offline mode, the LAN remote and the audio sync
 * change native state, then refresh the subtitle and have the page read the rig again; other
 * commands run as scripts in the page or act on a native part directly. An opened URL waits in
 * pendingUrls until the console page has loaded, then becomes a deep link or a show import. File
 * dialogs answer through completions.
 */
#include "app/AppDelegate.h"
#include "app/ApplicationMenu.h"
#include "app/ConsoleWindow.h"
#include "app/ShowFileChooser.h"
#include "app/UpdateDialog.h"
#include "artnet/ArtNetDMX.h"
#include "bridge/NativeBridge.h"
#include "bridge/PageScripts.h"
#include "common/Files.h"
#include "common/LenientValues.h"
#include "common/UnicodeText.h"
#include "display/DisplayController.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// Has to stay in lower case: g_uri_peek_scheme returns the scheme lowercased, and the comparison
// is exact.
constexpr const char* deepLinkScheme = "zarozorere";
constexpr const char* defaultExportName = "klv-show.klvshow";

// The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> readShowText(const std::filesystem::path& path) {
    std::optional<std::string> text = readWholeFile(path);
    // The text ends up in a page script or a bridge reply, so bytes that are not UTF-8 are turned
    // away here for the menu, the bridge and opened files alike.
    if (!text || !isWellFormedUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

void AppDelegate::installMenuBar() {
    // The commands capture this controller, which owns the menu. Quit takes the same terminate()
    // path as closing the console window.
    menu = std::make_unique<ApplicationMenu>(application, appVersion,
                                             MenuCommands{
                                                 .checkUpdatesMenu = [this] { checkUpdatesMenu(); },
                                                 .toggleOfflineMenu = [this] { toggleOfflineMenu(); },
                                                 .checkCrateMenu = [this] { checkCrateMenu(); },
                                                 .quit = [this] { terminate(); },
                                                 .openShowMenu = [this] { openShowMenu(); },
                                                 .exportShowMenu = [this] { exportShowMenu(); },
                                                 .syncAudioMenu = [this] { syncAudioMenu(); },
                                                 .openProjectorAction = [this] { displays->openProjectorWindow(); },
                                                 .toggleJamModeMenu = [this] { toggleJamModeMenu(); },
                                                 .toggleLanRemoteMenu = [this] { toggleLanRemoteMenu(); },
                                                 .testArtNetFlashMenu = [this] { testArtNetFlashMenu(); },
                                                 .blackoutMenu = [this] { blackoutMenu(); },
                                                 .tourMenu = [this] { tourMenu(); },
                                                 .focusConsoleMenu = [this] { focusConsoleMenu(); },
                                             });
}

// The page re-reads the rig once it is there to ask.
void AppDelegate::refreshConsoleRig() {
    if (consoleReady && consoleWindow) consoleWindow->evaluate(refreshRigScript());
}

void AppDelegate::checkUpdatesMenu() {
    vault->service().checkAppUpdate(appVersion, [this](Dict result) {
        // The window is looked up when the result arrives, not when the check starts; with none,
        // the dialog gets a null parent.
        showUpdateResult(consoleWindow ? consoleWindow->window() : nullptr, appVersion, result);
    });
}

void AppDelegate::toggleOfflineMenu() {
    vault->settings().setOfflineMode(!vault->settings().offlineMode());
    updateWindowSubtitle();
    // Comes after the setting has changed, so the page reads the new mode.
    refreshConsoleRig();
}

void AppDelegate::checkCrateMenu() {
    // The refresh goes out first, and only to a loaded page; the crate check after it needs just a
    // window.
    refreshConsoleRig();
    evaluateInConsole(crateCheckScript());
}

void AppDelegate::openShowMenu() {
    openShowDialog([this](std::optional<std::string> text, std::optional<std::string>) {
        // A cancelled dialog and an unreadable file both come without text and leave the page as
        // it is.
        if (text) evaluateInConsole(importShowPackageScript(*text));
    });
}

void AppDelegate::exportShowMenu() { evaluateInConsole(exportShowScript()); }

void AppDelegate::syncAudioMenu() {
    vault->service().syncMissingAudio([this](int, int, const std::string& writeFailure) {
        // A failed write is only logged. The refresh below still runs, and the subtitle counts the
        // cached audio anew instead of using the numbers passed in.
        if (!writeFailure.empty()) g_warning("The audio sync: %s", writeFailure.c_str());
        updateWindowSubtitle();
        refreshConsoleRig();
    });
}

void AppDelegate::toggleJamModeMenu() { evaluateInConsole(jamModeScript()); }

void AppDelegate::toggleLanRemoteMenu() {
    const Dict current = server->lanRemoteStatus();
    const Dict status = server->setLanRemoteEnabled(!current.value("enabled", false));
    const Dict* enabled = member(status, "enabled");
    // Saves what the server reports, not what was asked for. If the remote was off and turning it
    // on fails, the status says false and false is stored, so the next launch does not turn it on.
    // A missing or non-boolean value counts as off too.
    vault->settings().setLanRemoteEnabled(enabled != nullptr && enabled->is_boolean() && enabled->get<bool>());
    updateWindowSubtitle();
    refreshConsoleRig();
}

// Goes straight to the lighting output, so it needs no console page.
void AppDelegate::testArtNetFlashMenu() { artNet->testFlash(); }

void AppDelegate::blackoutMenu() { evaluateInConsole(blackoutScript()); }

void AppDelegate::tourMenu() { evaluateInConsole(tourScript()); }

void AppDelegate::focusConsoleMenu() {
    if (consoleWindow) consoleWindow->present();
}

void AppDelegate::onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    std::vector<std::string> urls;
    for (gint index = 0; index < count; ++index) {
        gchar* uri = g_file_get_uri(files[index]);
        if (uri != nullptr) urls.emplace_back(uri);
        // The URI is an allocated copy that must be freed; g_free accepts null, so a file without
        // one needs no branch.
        g_free(uri);
    }
    static_cast<AppDelegate*>(self)->applicationOpen(urls);
}

// URLs that come before the console page has loaded wait for it, in order.
void AppDelegate::applicationOpen(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (consoleReady) {
            handleExternalURL(url);
        } else {
            pendingUrls.push_back(url);
        }
    }
}

void AppDelegate::deliverPendingUrls() {
    // The list is taken out of the member before the first URL is handled, so nothing added
    // meanwhile can disturb the loop.
    const std::vector<std::string> waiting = std::move(pendingUrls);
    pendingUrls.clear();
    for (const std::string& url : waiting) handleExternalURL(url);
}

void AppDelegate::handleExternalURL(const std::string& url) {
    // Points to a shared string that must not be freed; null when the text has no valid scheme.
    const char* scheme = g_uri_peek_scheme(url.c_str());
    if (scheme != nullptr && std::string_view(scheme) == deepLinkScheme) {
        // The link is passed on whole; the page interprets it.
        evaluateInConsole(openDeepLinkScript(url));
        if (consoleWindow) consoleWindow->present();
        return;
    }
    // Anything but a deep link or a file, such as an http URL, is ignored.
    if (scheme == nullptr || std::string_view(scheme) != "file") return;
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    // Null when the URI does not convert to a local path.
    if (path == nullptr) return;
    const std::optional<std::string> text = readShowText(path);
    g_free(path);
    // An unreadable file ends here without a message, and the window is not brought forward.
    if (!text) return;
    evaluateInConsole(importShowPackageScript(*text));
    if (consoleWindow) consoleWindow->present();
}

void AppDelegate::openShowDialog(OpenedShow completion) {
    chooseShowFileToOpen(consoleWindow ? consoleWindow->window() : nullptr,
                         [completion = std::move(completion)](std::optional<std::filesystem::path> path) {
                             std::optional<std::string> text = path ? readShowText(*path) : std::nullopt;
                             // The completion gets both text and file name or neither, so a caller
                             // cannot tell a cancelled dialog from a file that failed to read.
                             if (!text) {
                                 completion(std::nullopt, std::nullopt);
                                 return;
                             }
                             // Only the last part of the path is passed on: for shows/tour.klvshow
                             // the caller sees tour.klvshow.
                             completion(std::move(text), path->filename().string());
                         });
}

void AppDelegate::saveShowDialog(const std::string& defaultName, const std::string& content, SavedShow completion) {
    // The content is captured by copy, because the caller's string may be gone by the time a path
    // is chosen.
    chooseShowFileToSave(consoleWindow ? consoleWindow->window() : nullptr, defaultName,
                         [content, completion = std::move(completion)](std::optional<std::filesystem::path> path) {
                             // Cancelling and a failed write give the same empty result.
                             if (!path || !writeFileAtomically(*path, content)) {
                                 completion(std::nullopt);
                                 return;
                             }
                             completion(path->filename().string());
                         });
}

void AppDelegate::bindShowFileMethods() {
    bridge->dispatcher().handleAsync("exportShowFile", [this](const Dict& params, BridgeReply reply) {
        // The default name is offered when the request brings no usable filename.
        saveShowDialog(stringParam(params, "filename", defaultExportName), stringParam(params, "content"),
                       [reply](std::optional<std::string> fileName) {
                           // After a cancelled or failed save the page gets ok false and an empty
                           // filename.
                           reply.resolve(Dict{{"ok", fileName.has_value()}, {"filename", fileName.value_or("")}});
                       });
    });
    bridge->dispatcher().handleAsync("importShowFile", [this](const Dict&, BridgeReply reply) {
        // The reply is copied into the completion, so it can be resolved after this handler has
        // returned.
        openShowDialog([reply](std::optional<std::string> text, std::optional<std::string> fileName) {
            reply.resolve(Dict{{"ok", text.has_value()},
                               {"content", text.value_or("")},
                               {"filename", fileName.value_or("")}});
        });
    });
}

}  // namespace klv
