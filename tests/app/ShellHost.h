#pragma once

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"
#include "support/AccessibleControls.h"
#include "support/DeviceDaemons.h"
#include "support/HostProcess.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"
#include "vault/ServiceFixtures.h"

namespace klv {

inline constexpr const char* consoleTitle = "KLV Varar";

// The real host in normal mode on the shell test page, with a session bus,
// an X display (with a window manager, so that minimising and activation are
// real) and a product-service stub of its own. A desktop entry stands in for
// the default browser and records every address it is given. The page
// reports each call the host makes into it through the remote state.
class ShellHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::map<std::string, std::string> hostEnvironment() const;

    // Starts the host with `arguments`; the page's load waits for openPage().
    void launchHost(std::vector<std::string> arguments = {});
    void openPage();
    void startConsole();

    // Another `klv-varar ARGUMENTS` on the same session, as from a desktop.
    int launchAgain(const std::vector<std::string>& arguments) const;

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    Dict remoteState() const;
    Dict events() const;

    // Waits for an event of `kind` after the first `after` events; returns it.
    std::optional<Dict> waitForEvent(const std::string& kind, std::size_t after = 0,
                                     const std::function<bool(const Dict&)>& matches = {}) const;
    std::vector<std::string> kindsAfter(std::size_t after) const;
    bool waitForVisibility(const std::string& state) const;
    bool waitForEditor(const std::string& value) const;
    void remoteAction(const std::string& action) const;

    // Activates an application action over the session bus, as a desktop
    // shell's menu does, with `target` as its parameter when there is one.
    void activate(const std::string& action, GVariant* target = nullptr) const;

    // The actions the application exports, by name, each with the type of
    // its parameter when it takes one and "(disabled)" when it is disabled.
    std::vector<std::string> exportedActions() const;

    // The menu bar the application exports, one line per item ("Menu: Title
    // [action(target)] key") and "Menu: ---" for each separator.
    std::vector<std::string> exportedMenuBar() const;

    bool pressKeys(const std::string& keys) { return display.pressKeys(keys); }

    // Types a path into the open dialog's location field and confirms it. The
    // dialog may still be filling its list and reset the field, and the
    // field's completion may take a Return: the path is typed afresh and
    // confirmed until the dialog goes (a few times at most).
    bool typeLocation(const std::filesystem::path& path);

    bool windowShown(const std::string& title) const;

    // The title of the window that has the keyboard, which the window manager
    // gives each new dialog.
    std::string activeWindowTitle() const;

    // Waits until the window with `title` has the keyboard, so that keys sent
    // next reach it; or, for `shown` false, until no such window is shown.
    bool waitForWindow(const std::string& title, bool shown = true) const;

    // Whether a label of the window (the header bar's subtitle among them)
    // comes to show exactly `text`.
    ::testing::AssertionResult waitForLabel(const std::string& text) const;

    std::string alertText() const;

    // The host writes settings.json off the main thread, so the file may
    // follow the page's news by a moment.
    bool waitForSetting(const std::string& key, const Dict& value) const;

    std::vector<std::string> openedAddresses() const;
    void serveManifest(const std::string& text) const;

    test::TemporaryDirectory sandbox;
    // Given to every host this fixture starts, on top of hostEnvironment()'s
    // own entries, which it replaces.
    std::map<std::string, std::string> extraEnvironment;
    test::SessionBus bus;
    test::PrivateDisplay display;
    std::unique_ptr<test::HostProcess> windowManager;
    // The product web service: tests/vault/service_stub.py serving the
    // sandbox's "service" directory as it is at each request.
    std::unique_ptr<test::ServiceStub> service;
    std::string serviceBase;
    std::filesystem::path binary;
    std::unique_ptr<test::HostProcess> host;
    std::unique_ptr<test::AccessibleControls> controls;
    GDBusConnection* connection = nullptr;
    std::uint16_t port = 0;

private:
    void installBrowserRecorder() const;
};

}  // namespace klv
