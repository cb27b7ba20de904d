/*
 * Carries out the commands of the menu bar, the bridge and opened links by handing them to the
 * services. Bridge handlers and menu methods share private helpers, which change a setting and
 * then tell the rig; they differ in PageRefresh, because a page that made the change itself gets
 * the new state in its answer. Deferred callbacks find their way back through weak_from_this, so
 * the object must be held by a shared_ptr: otherwise that pointer is empty and they do nothing.
 */
#include "bridge/ShellCommands.h"

#include <glib.h>

#include "artnet/ArtNetDMX.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/ConsolePage.h"
#include "bridge/SettingsReply.h"
#include "common/Files.h"
#include "common/LenientValues.h"
#include "common/UnicodeText.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

constexpr const char* deepLinkScheme = "zarozorere";
constexpr const char* defaultExportName = "klv-show.klvshow";

// The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> readShowText(const std::filesystem::path& path) {
    std::optional<std::string> text = readWholeFile(path);
    // The text later goes to the page as a JSON string, which has to be UTF-8.
    if (!text || !isWellFormedUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

ShellCommands::ShellCommands(std::string appVersion, bool isSelfTest, Services services)
    : appVersion(std::move(appVersion)), isSelfTest(isSelfTest), services(services) {}

// Handlers capture the commands by pointer: their owner keeps them for as long
// as the bridge. Completions that wait for the disk or a dialog hold them weakly.
void ShellCommands::bindMethods(BridgeDispatcher& dispatcher) {
    dispatcher.handleAsync("setOfflineMode", [this](const Dict& params, BridgeReply reply) {
        setOfflineMode(flagParam(params, "offlineMode"), RigState::PageRefresh::no);
        // The bare this in the status function is enough, because it is called only while the weak
        // owner lives.
        replyWhenSettingsWritten(services.vault.settings(), std::move(reply), weak_from_this(),
                                 [this] { return services.rig.rigStatusDict(); });
    });
    dispatcher.handleAsync("setLanRemote", [this](const Dict& params, BridgeReply reply) {
        // The self-test never opens a network port.
        if (isSelfTest) {
            // Answers at once: no setting changes on this path, so there is no write to wait for.
            reply.resolve(Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}});
            return;
        }
        const Dict status = setLanRemote(flagParam(params, "enabled"), RigState::PageRefresh::no);
        // The server's answer is captured by value, so the page gets the state as it was at the
        // change, not at the end of the write.
        replyWhenSettingsWritten(services.vault.settings(), std::move(reply), weak_from_this(),
                                 [status] { return status; });
    });
    dispatcher.handleAsync("exportShowFile", [this](const Dict& params, BridgeReply reply) {
        saveShowDialog(stringParam(params, "filename", defaultExportName), stringParam(params, "content"),
                       [reply](std::optional<std::string> fileName) {
                           // A cancelled dialog and a failed write look the same to the page: ok
                           // is false and the filename is empty.
                           reply.resolve(Dict{{"ok", fileName.has_value()}, {"filename", fileName.value_or("")}});
                       });
    });
    dispatcher.handleAsync("importShowFile", [this](const Dict&, BridgeReply reply) {
        openShowDialog([reply](std::optional<std::string> text, std::optional<std::string> fileName) {
            // ok follows from the text being there, not from its length, so an empty but readable
            // file succeeds with empty content.
            reply.resolve(Dict{{"ok", text.has_value()},
                               {"content", text.value_or("")},
                               {"filename", fileName.value_or("")}});
        });
    });
}

void ShellCommands::setOfflineMode(bool enabled, RigState::PageRefresh refresh) {
    services.vault.settings().setOfflineMode(enabled);
    services.rig.changed(refresh);
}

Dict ShellCommands::setLanRemote(bool enabled, RigState::PageRefresh refresh) {
    // The server decides first, and its answer is stored rather than the wish: when true is asked
    // for and "enabled" comes back false, the setting becomes false.
    const Dict status = services.server.setLanRemoteEnabled(enabled);
    // A missing or non-boolean "enabled" counts as off. The type is tested first because get<bool>
    // throws on other types.
    const Dict* accepted = member(status, "enabled");
    services.vault.settings().setLanRemoteEnabled(accepted != nullptr && accepted->is_boolean() &&
                                                  accepted->get<bool>());
    services.rig.changed(refresh);
    return status;
}

void ShellCommands::checkUpdatesMenu() {
    // The check may finish after the commands are gone; its result is then dropped.
    services.vault.service().checkAppUpdate(appVersion, [weak = weak_from_this()](Dict result) {
        if (auto self = weak.lock()) self->services.desktop.showUpdateResult(result);
    });
}

void ShellCommands::toggleOfflineMenu() {
    setOfflineMode(!services.vault.settings().offlineMode(), RigState::PageRefresh::yes);
}

void ShellCommands::checkCrateMenu() {
    services.page.refreshRig();
    services.page.checkCrate();
}

void ShellCommands::openShowMenu() {
    openShowDialog([weak = weak_from_this()](std::optional<std::string> text, std::optional<std::string>) {
        // No text means that the dialog was cancelled or the file could not be read, and the page
        // is left as it is.
        auto self = weak.lock();
        if (self && text) self->services.page.importShowPackage(*text);
    });
}

void ShellCommands::exportShowMenu() { services.page.exportShow(); }

void ShellCommands::syncAudioMenu() {
    // The two counts are not used here. A write failure is logged even when the commands are gone,
    // and calls that fall into one turn cost the page a single refresh, since the rig merges them.
    services.vault.service().syncMissingAudio([weak = weak_from_this()](int, int, const std::string& writeFailure) {
        if (!writeFailure.empty()) g_warning("The audio sync: %s", writeFailure.c_str());
        if (auto self = weak.lock()) self->services.rig.changed(RigState::PageRefresh::yes);
    });
}

void ShellCommands::openProjectorAction() { services.displays.openProjectorWindow(); }

void ShellCommands::toggleJamModeMenu() { services.page.toggleJamMode(); }

void ShellCommands::toggleLanRemoteMenu() {
    // Flips the state the server reports, not the stored setting; a status without "enabled"
    // counts as off, so the toggle turns the remote on.
    setLanRemote(!services.server.lanRemoteStatus().value("enabled", false), RigState::PageRefresh::yes);
}

void ShellCommands::testArtNetFlashMenu() { services.artNet.testFlash(); }

void ShellCommands::blackoutMenu() { services.page.blackout(); }

void ShellCommands::tourMenu() { services.page.tour(); }

void ShellCommands::focusConsoleMenu() { services.desktop.presentConsole(); }

void ShellCommands::quit() { services.desktop.quit(); }

void ShellCommands::applicationOpen(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        // Each link gets a callback with its own copy of the text, since the caller's list may be
        // gone by the time the page is ready.
        services.page.whenReady([weak = weak_from_this(), url] {
            if (auto self = weak.lock()) self->handleExternalURL(url);
        });
    }
}

// A deep link goes to the page as it came, a file link is read and imported, and other schemes are
// ignored. The console comes forward only after something was handed over, so an unreadable file
// has no visible effect.
void ShellCommands::handleExternalURL(const std::string& url) {
    const char* scheme = g_uri_peek_scheme(url.c_str());
    if (scheme != nullptr && std::string_view(scheme) == deepLinkScheme) {
        services.page.openDeepLink(url);
        services.desktop.presentConsole();
        return;
    }
    if (scheme == nullptr || std::string_view(scheme) != "file") return;
    g_autofree gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (path == nullptr) return;
    const std::optional<std::string> text = readShowText(path);
    if (!text) return;
    services.page.importShowPackage(*text);
    services.desktop.presentConsole();
}

void ShellCommands::openShowDialog(OpenedShow completion) {
    services.desktop.chooseShowFileToOpen(
        [completion = std::move(completion)](std::optional<std::filesystem::path> path) {
            // A cancelled dialog and an unreadable file end alike, with both arguments empty.
            std::optional<std::string> text = path ? readShowText(*path) : std::nullopt;
            if (!text) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            // Passes on the bare name, without the folder.
            completion(std::move(text), path->filename().string());
        });
}

void ShellCommands::saveShowDialog(const std::string& defaultName, const std::string& content,
                                   SavedShow completion) {
    // The content is copied into the callback, because the dialog may answer after the caller's
    // string is gone.
    services.desktop.chooseShowFileToSave(
        defaultName, [content, completion = std::move(completion)](std::optional<std::filesystem::path> path) {
            // The atomic write leaves an existing file untouched when saving fails.
            if (!path || !writeFileAtomically(*path, content)) {
                completion(std::nullopt);
                return;
            }
            completion(path->filename().string());
        });
}

}  // namespace klv
