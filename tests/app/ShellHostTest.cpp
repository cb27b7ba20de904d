#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "common/Dict.h"
#include "support/AccessibleControls.h"
#include "support/DeviceDaemons.h"
#include "support/HostProcess.h"
#include "support/PrivateDisplay.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

constexpr const char* applicationBusName = "io.klvvarar.Varar";
constexpr const char* applicationPath = "/io/klvvarar/Varar";
constexpr const char* consoleTitle = "KLV Varar";
constexpr const char* bareSubtitle = "Cloud Crate Online \u00b7 1 Display \u00b7 0/2 Audio \u00b7 No MIDI";

// The real host in normal mode on the shell test page, with a session bus,
// an X display (with a window manager, so that minimising and activation are
// real) and a product-service stub of its own. A desktop entry stands in for
// the default browser and records every address it is given. The page
// reports each call the host makes into it through the remote state.
class ShellHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        windowManager = std::make_unique<test::HostProcess>(std::vector<std::string>{"/usr/bin/openbox"},
                                                             std::map<std::string, std::string>{
                                                                 {"DISPLAY", display.name()},
                                                                 {"HOME", sandbox.path().string()},
                                                             });
        binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/shell");
        for (const char* directory : {"data/applications", "cache", "config", "cwd", "service/visuals/shows"}) {
            std::filesystem::create_directories(sandbox.path() / directory);
        }
        serveManifest(R"({"appVersion": "2.4.0"})");
        service = std::make_unique<test::ServiceStub>(
            test::ServiceStub::Options{.root = sandbox.path() / "service", .servedInPlace = true});
        serviceBase = service->base();
        installBrowserRecorder();
        connection = g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(connection, nullptr);
    }

    void TearDown() override {
        if (host && !host->waitForExit(0ms)) {
            const std::vector<pid_t> helpers = host->childProcesses();
            host->signal(SIGTERM);
            host->waitForExit(20s);
            test::waitForProcessesToEnd(helpers, 20s);
        }
        if (connection != nullptr) g_object_unref(connection);
        service.reset();
        if (windowManager) windowManager->stop(SIGTERM, 5s);
    }

    std::map<std::string, std::string> hostEnvironment() const {
        std::map<std::string, std::string> environment = bus.environment();
        environment.insert({{"KLV_VARAR_VAULT_DIR", vault().string()},
                            {"KLV_VARAR_SERVICE_BASE", serviceBase},
                            {"DISPLAY", display.name()},
                            {"HOME", sandbox.path().string()},
                            {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                            {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                            {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
                            {"ASAN_OPTIONS", "detect_leaks=0"}});
        return environment;
    }

    // Starts the host with `arguments`; the page's load waits for openPage().
    void launchHost(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), binary.string());
        host = std::make_unique<test::HostProcess>(arguments, hostEnvironment(), sandbox.path() / "cwd");
        ASSERT_TRUE(test::waitFor([&] { return !host->listeningPorts().empty(); }, 60s));
        port = host->listeningPorts().front();
        controls = std::make_unique<test::AccessibleControls>(host->pid());
    }

    void openPage() {
        test::writeFile(vault() / "Media" / "go.txt", "go");
        ASSERT_TRUE(waitForEvent("loaded")) << remoteState();
        ASSERT_TRUE(waitForWindow(consoleTitle)) << "the console window does not have the keyboard";
    }

    void startConsole() {
        ASSERT_NO_FATAL_FAILURE(launchHost());
        ASSERT_NO_FATAL_FAILURE(openPage());
    }

    // Another `klv-varar ARGUMENTS` on the same session, as from a desktop.
    int launchAgain(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{binary.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        test::HostProcess second(command, hostEnvironment(), sandbox.path() / "cwd");
        return second.waitForExit(60s).value_or(-1);
    }

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    Dict remoteState() const { return test::loopbackRemoteState(port); }

    Dict events() const {
        const Dict state = remoteState();
        return state.is_object() && state.contains("events") && state.at("events").is_array() ? state.at("events")
                                                                                               : Dict::array();
    }

    // Waits for an event of `kind` after the first `after` events; returns it.
    std::optional<Dict> waitForEvent(const std::string& kind, std::size_t after = 0,
                                     const std::function<bool(const Dict&)>& matches = {}) const {
        std::optional<Dict> found;
        test::waitFor(
            [&] {
                const Dict all = events();
                for (std::size_t index = after; index < all.size(); ++index) {
                    if (all[index].value("kind", "") == kind && (!matches || matches(all[index]))) {
                        found = all[index];
                        return true;
                    }
                }
                return false;
            },
            30s);
        return found;
    }

    std::vector<std::string> kindsAfter(std::size_t after) const {
        std::vector<std::string> kinds;
        const Dict all = events();
        for (std::size_t index = after; index < all.size(); ++index) kinds.push_back(all[index].value("kind", ""));
        return kinds;
    }

    bool waitForVisibility(const std::string& state) const {
        return test::waitFor([&] { return remoteState().value("visibility", "") == state; }, 30s);
    }

    bool waitForEditor(const std::string& value) const {
        return test::waitFor([&] { return remoteState().value("editor", "") == value; }, 30s);
    }

    void remoteAction(const std::string& action) const {
        const std::string text = Dict{{"action", action}}.dump();
        const std::string answer = test::exchange(
            port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    }

    // Activates an application action over the session bus, as a desktop
    // shell's menu does, with `target` as its parameter when there is one.
    void activate(const std::string& action, GVariant* target = nullptr) const {
        GError* error = nullptr;
        GVariant* parameter = target != nullptr ? g_variant_new_variant(target) : nullptr;
        GVariant* parameters = g_variant_new_array(G_VARIANT_TYPE_VARIANT, &parameter, parameter != nullptr ? 1 : 0);
        GVariant* result = g_dbus_connection_call_sync(
            connection, applicationBusName, applicationPath, "org.gtk.Actions", "Activate",
            g_variant_new("(s@av@a{sv})", action.c_str(), parameters,
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        EXPECT_EQ(error, nullptr) << action << ": " << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        if (result != nullptr) g_variant_unref(result);
    }

    // The actions the application exports, by name, each with the type of
    // its parameter when it takes one and "(disabled)" when it is disabled.
    std::vector<std::string> exportedActions() const {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, applicationBusName, applicationPath, "org.gtk.Actions", "DescribeAll", nullptr,
            G_VARIANT_TYPE("(a{s(bgav)})"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (reply == nullptr) return {"no actions exported"};
        std::vector<std::string> lines;
        GVariantIter* actions = nullptr;
        g_variant_get(reply, "(a{s(bgav)})", &actions);
        const gchar* name = nullptr;
        gboolean enabled = FALSE;
        const gchar* parameterType = nullptr;
        while (g_variant_iter_loop(actions, "{&s(b&gav)}", &name, &enabled, &parameterType, nullptr)) {
            std::string line = name;
            if (*parameterType != '\0') line += std::string(" ") + parameterType;
            if (!enabled) line += " (disabled)";
            lines.push_back(line);
        }
        g_variant_iter_free(actions);
        g_variant_unref(reply);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The menu bar the application exports, one line per item ("Menu: Title
    // [action(target)] key") and "Menu: ---" for each separator.
    std::vector<std::string> exportedMenuBar() const {
        GVariantBuilder groups;
        g_variant_builder_init(&groups, G_VARIANT_TYPE("au"));
        for (guint group = 0; group < 16; ++group) g_variant_builder_add(&groups, "u", group);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, applicationBusName, (std::string(applicationPath) + "/menus/menubar").c_str(),
            "org.gtk.Menus", "Start", g_variant_new("(au)", &groups), G_VARIANT_TYPE("(a(uuaa{sv}))"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (reply == nullptr) return {"no menu bar exported"};
        std::map<std::pair<guint, guint>, GVariant*> menus;
        GVariant* entries = g_variant_get_child_value(reply, 0);
        for (gsize index = 0; index < g_variant_n_children(entries); ++index) {
            guint group = 0, menu = 0;
            GVariant* items = nullptr;
            g_variant_get_child(entries, index, "(uu@aa{sv})", &group, &menu, &items);
            menus[{group, menu}] = items;
        }
        const auto link = [](GVariant* item, const char* name) -> std::optional<std::pair<guint, guint>> {
            guint group = 0, menu = 0;
            if (!g_variant_lookup(item, name, "(uu)", &group, &menu)) return std::nullopt;
            return std::make_pair(group, menu);
        };
        const auto text = [](GVariant* item, const char* name) {
            const char* value = nullptr;
            return g_variant_lookup(item, name, "&s", &value) ? std::string(value) : std::string();
        };
        std::vector<std::string> lines;
        GVariant* bar = menus[{0, 0}];
        for (gsize top = 0; bar != nullptr && top < g_variant_n_children(bar); ++top) {
            GVariant* heading = g_variant_get_child_value(bar, top);
            const std::string title = text(heading, "label");
            GVariant* submenu = menus[link(heading, ":submenu").value_or(std::make_pair(99u, 99u))];
            for (gsize at = 0; submenu != nullptr && at < g_variant_n_children(submenu); ++at) {
                GVariant* sectionLink = g_variant_get_child_value(submenu, at);
                GVariant* section = menus[link(sectionLink, ":section").value_or(std::make_pair(99u, 99u))];
                if (at > 0) lines.push_back(title + ": ---");
                for (gsize row = 0; section != nullptr && row < g_variant_n_children(section); ++row) {
                    GVariant* item = g_variant_get_child_value(section, row);
                    std::string line = title + ": " + text(item, "label") + " [" + text(item, "action");
                    if (GVariant* target = g_variant_lookup_value(item, "target", nullptr)) {
                        gchar* printed = g_variant_print(target, TRUE);
                        line += std::string("(") + printed + ")";
                        g_free(printed);
                        g_variant_unref(target);
                    }
                    line += "]";
                    if (const std::string key = text(item, "accel"); !key.empty()) line += " " + key;
                    lines.push_back(line);
                    g_variant_unref(item);
                }
                g_variant_unref(sectionLink);
            }
            g_variant_unref(heading);
        }
        for (auto& [key, items] : menus) g_variant_unref(items);
        g_variant_unref(entries);
        g_variant_unref(reply);
        return lines;
    }

    bool pressKeys(const std::string& keys) { return display.pressKeys(keys); }

    // Types a path into the open dialog's location field and confirms it. The
    // dialog may still be filling its list and reset the field, and the
    // field's completion may take a Return: the path is typed afresh and
    // confirmed until the dialog goes (a few times at most).
    bool typeLocation(const std::filesystem::path& path) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!display.pressKeys("ctrl+l") || !display.pressKeys("ctrl+a") || !display.type(path.string())) {
                return false;
            }
            for (int press = 0; press < 2; ++press) {
                if (!display.pressKeys("Return")) return false;
                if (test::waitFor([&] { return !windowShown("Open Show Package"); }, 3s)) return true;
            }
        }
        return false;
    }

    bool windowShown(const std::string& title) const {
        test::HostProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                                 {{"DISPLAY", display.name()}});
        return search.waitForExit(30s) == 0 && !search.output().empty();
    }

    // The title of the window that has the keyboard, which the window manager
    // gives each new dialog.
    std::string activeWindowTitle() const {
        test::HostProcess query({"/usr/bin/xdotool", "getactivewindow", "getwindowname"}, {{"DISPLAY", display.name()}});
        if (query.waitForExit(30s) != 0) return {};
        std::string title = query.output();
        if (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }

    // Waits until the window with `title` has the keyboard, so that keys sent
    // next reach it; or, for `shown` false, until no such window is shown.
    bool waitForWindow(const std::string& title, bool shown = true) const {
        if (!shown) return test::waitFor([&] { return !windowShown(title); }, 30s);
        return test::waitFor([&] { return activeWindowTitle() == title; }, 30s);
    }

    // Whether a label of the window (the header bar's subtitle among them)
    // comes to show exactly `text`.
    ::testing::AssertionResult waitForLabel(const std::string& text) const {
        // The tree gives a label's text and then its name, the same text again.
        const std::string labelText = text + " " + text;
        std::vector<std::string> shown;
        const bool found = test::waitFor(
            [&] {
                shown = controls->shownTexts(test::ControlRole::label);
                return std::find(shown.begin(), shown.end(), labelText) != shown.end();
            },
            30s);
        if (found) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "labels shown:";
        for (const std::string& label : shown) failure << " \"" << label << "\"";
        return failure;
    }

    std::string alertText() const {
        const std::vector<std::string> texts = controls->shownTexts(test::ControlRole::messageDialog);
        return texts.empty() ? std::string() : texts.front();
    }

    // The host writes settings.json off the main thread, so the file may
    // follow the page's news by a moment.
    bool waitForSetting(const std::string& key, const Dict& value) const {
        return test::waitFor(
            [&] {
                const Dict settings = Dict::parse(test::readFile(vault() / "settings.json"), nullptr, false);
                return settings.is_object() && settings.contains(key) && settings[key] == value;
            },
            30s);
    }

    std::vector<std::string> openedAddresses() const {
        std::vector<std::string> lines;
        std::istringstream log(test::readFile(sandbox.path() / "opened.txt"));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    void serveManifest(const std::string& text) const {
        test::writeFile(sandbox.path() / "service/visuals/shows/manifest.json", text);
    }

    test::TemporaryDirectory sandbox;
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
    void installBrowserRecorder() const {
        const auto recorder = sandbox.path() / "record-address.sh";
        test::writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (sandbox.path() / "opened.txt").string() +
                                      "'\n");
        ::chmod(recorder.c_str(), 0755);
        test::writeFile(sandbox.path() / "data/applications/klv-test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + recorder.string() +
                            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        test::writeFile(sandbox.path() / "config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/http=klv-test-browser.desktop\n"
                        "x-scheme-handler/https=klv-test-browser.desktop\n");
    }
};

TEST_F(ShellHostTest, LinksAndShowFilesFromOutsideReachThePageInOrder) {
    // The first link comes with the launch, the second from another launch
    // while the page is still held back: both wait for the page, in order.
    ASSERT_NO_FATAL_FAILURE(launchHost({"zarozorere://first"}));
    EXPECT_EQ(launchAgain({"ZAROZORERE://show/demo"}), 0);
    EXPECT_TRUE(kindsAfter(0).empty()) << "the page is still loading";
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(
        waitForEvent("deepLink", 0, [](const Dict& event) { return event["url"] == "ZAROZORERE://show/demo"; }));
    Dict all = events();
    ASSERT_EQ(all.size(), 3u) << all;
    EXPECT_EQ(all[0]["kind"], "loaded");
    EXPECT_EQ(all[1], (Dict{{"kind", "deepLink"}, {"url", "zarozorere://first"}, {"loaded", true}}));
    EXPECT_EQ(all[2], (Dict{{"kind", "deepLink"}, {"url", "ZAROZORERE://show/demo"}, {"loaded", true}}));

    // While the host runs, a link from another launch arrives at once.
    std::size_t before = events().size();
    EXPECT_EQ(launchAgain({"zarozorere:late?q=%22x%22"}), 0);
    EXPECT_TRUE(waitForEvent("deepLink", before,
                             [](const Dict& event) { return event["url"] == "zarozorere:late?q=%22x%22"; }));

    // A show file's text arrives unchanged.
    const std::string show = "{\"projectName\": \"say \\\"hi\\\" \\\\ back\"}\nline two\r\n\u2028 \u2029 end";
    test::writeFile(sandbox.path() / "quoted.klvshow", show);
    before = events().size();
    EXPECT_EQ(launchAgain({(sandbox.path() / "quoted.klvshow").string()}), 0);
    const auto imported = waitForEvent("import", before);
    ASSERT_TRUE(imported);
    EXPECT_EQ((*imported)["content"], show);

    // With the console minimised, neither a file that is not UTF-8 nor a link
    // of another scheme reaches the page or brings the window back; a show
    // link does.
    activate("minimize");
    ASSERT_TRUE(waitForVisibility("hidden")) << remoteState();
    test::writeFile(sandbox.path() / "latin1.klvshow", "caf\xe9 \xff\xfe");
    before = events().size();
    EXPECT_EQ(launchAgain({(sandbox.path() / "latin1.klvshow").string()}), 0);
    EXPECT_EQ(launchAgain({"https://example.invalid/show"}), 0);
    EXPECT_EQ(launchAgain({"zarozorere://marker"}), 0);
    ASSERT_TRUE(
        waitForEvent("deepLink", before, [](const Dict& event) { return event["url"] == "zarozorere://marker"; }));
    EXPECT_TRUE(waitForVisibility("visible"));
    std::vector<std::string> kinds = kindsAfter(before);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"deepLink", "visibility"}))
        << "only the show link and the window it brought back";
    EXPECT_TRUE(openedAddresses().empty()) << "the web link went to no browser";

    // A launch without arguments, as from the desktop's menu, while the
    // console is minimised through the window manager: the console comes back
    // to the front, and its page is told only that it is visible again.
    test::X11Windows windows(display.name());
    ASSERT_TRUE(windows.connected());
    const auto inFront = [&](const test::WindowFacts& window) {
        return window.viewable && !window.states.contains("_NET_WM_STATE_HIDDEN") &&
               windows.activeWindow() == window.id;
    };
    std::optional<test::WindowFacts> console;
    ASSERT_TRUE(test::waitFor(
        [&] {
            console = windows.find(consoleTitle);
            return console && inFront(*console);
        },
        30s));
    ASSERT_TRUE(windows.iconify(consoleTitle));
    ASSERT_TRUE(test::waitFor(
        [&] {
            console = windows.find(consoleTitle, false);
            return console && !console->viewable && console->states.contains("_NET_WM_STATE_HIDDEN");
        },
        30s))
        << "the window manager did not minimise the console";
    ASSERT_TRUE(waitForVisibility("hidden")) << remoteState();
    before = events().size();
    EXPECT_EQ(launchAgain({}), 0);
    const bool back = test::waitFor(
        [&] {
            console = windows.find(consoleTitle, false);
            return console && inFront(*console);
        },
        30s);
    ASSERT_TRUE(console);
    EXPECT_TRUE(back) << *console << "; active window 0x" << std::hex << windows.activeWindow();
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    EXPECT_EQ(kindsAfter(before), std::vector<std::string>{"visibility"});
}

TEST_F(ShellHostTest, MenuBarCommandsThroughTheirActionsAndKeys) {
    ASSERT_NO_FATAL_FAILURE(startConsole());

    const std::vector<std::string> expectedMenus{
        "KLV Varar: About KLV Varar [app.about]",
        "KLV Varar: Check for Updates... [app.check-updates]",
        "KLV Varar: ---",
        "KLV Varar: Toggle Venue Offline Mode [app.toggle-offline] <Control><Shift>o",
        "KLV Varar: Check Cloud Show Crate [app.check-crate] <Control>r",
        "KLV Varar: ---",
        "KLV Varar: Hide KLV Varar [app.hide] <Control>h",
        "KLV Varar: Quit KLV Varar [app.quit] <Control>q",
        "File: Open Show Package (.klvshow)... [app.open-show] <Control>o",
        "File: Export Show Package (.klvshow)... [app.export-show] <Control>s",
        "File: ---",
        "File: Sync Studio Audio for Offline Use [app.sync-audio]",
        "Edit: Undo [app.undo] <Control>z",
        "Edit: Redo [app.redo] <Control><Shift>z",
        "Edit: ---",
        "Edit: Cut [app.cut] <Control>x",
        "Edit: Copy [app.copy] <Control>c",
        "Edit: Paste [app.paste] <Control>v",
        "Edit: Select All [app.select-all] <Control>a",
        "Varar: Open Projector Output [app.open-projector] <Control><Shift>p",
        "Varar: Toggle Jam Showcase Mode [app.toggle-jam-mode] <Control>j",
        "Varar: Toggle LAN Varar Remote [app.toggle-lan-remote]",
        "Varar: Art-Net DMX Test Flash [app.test-art-net-flash]",
        "Varar: ---",
        "Varar: Blackout Varar [app.blackout]",
        "Varar: Show Quick Tour & Shortcuts [app.tour] <Control>slash",
        "Window: Minimize [app.minimize] <Control>m",
        "Window: Show Console Window [app.focus-console] <Control>1",
        "Window: Show Projector Window [app.open-projector] <Control>2",
        "Window: ---",
        "Window: KLV Varar [app.show-window(uint32 1)]",
    };
    EXPECT_EQ(exportedMenuBar(), expectedMenus);
    // Every action of the menu bar and no other, each enabled; the window
    // list's takes a window's number.
    const std::vector<std::string> expectedActions{
        "about", "blackout", "check-crate", "check-updates", "copy", "cut", "export-show", "focus-console",
        "hide", "minimize", "open-projector", "open-show", "paste", "quit", "redo", "select-all",
        "show-window u", "sync-audio", "test-art-net-flash", "toggle-jam-mode", "toggle-lan-remote",
        "toggle-offline", "tour", "undo",
    };
    EXPECT_EQ(exportedActions(), expectedActions);

    // A bare rig: four parts.
    EXPECT_TRUE(waitForLabel(bareSubtitle));

    // Each command that reaches the page, once through its action and once
    // through its key equivalent on the page.
    struct PageCommand {
        const char* action;
        const char* keys;  // nullptr: the item has none
        std::vector<std::string> kinds;
    };
    const std::vector<PageCommand> pageCommands{
        {"check-crate", "ctrl+r", {"refresh", "crate"}},
        {"toggle-jam-mode", "ctrl+j", {"jam"}},
        {"tour", "ctrl+slash", {"tour"}},
        {"blackout", nullptr, {"act"}},
        {"sync-audio", nullptr, {"refresh"}},
    };
    for (const PageCommand& command : pageCommands) {
        SCOPED_TRACE(command.action);
        std::size_t before = events().size();
        activate(command.action);
        EXPECT_TRUE(waitForEvent(command.kinds.back(), before));
        EXPECT_EQ(kindsAfter(before), command.kinds);
        if (command.keys == nullptr) continue;
        SCOPED_TRACE(command.keys);
        before = events().size();
        ASSERT_TRUE(pressKeys(command.keys));
        EXPECT_TRUE(waitForEvent(command.kinds.back(), before));
        EXPECT_EQ(kindsAfter(before), command.kinds);
    }

    // Offline mode, through its action and back through its key.
    std::size_t before = events().size();
    activate("toggle-offline");
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForSetting("offlineMode", true));
    EXPECT_TRUE(waitForLabel("Venue Offline Mode \u00b7 1 Display \u00b7 0/2 Audio \u00b7 No MIDI"));
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+shift+o"));
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForLabel(bareSubtitle));
    EXPECT_TRUE(waitForSetting("offlineMode", false));

    // The LAN remote and Art-Net on universe 3 end the subtitle.
    before = events().size();
    activate("toggle-lan-remote");
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForSetting("lanRemoteEnabled", true));
    EXPECT_EQ(host->listeningPorts().size(), 2u);
    before = events().size();
    remoteAction("artNetOn");
    ASSERT_TRUE(waitForEvent("artNet", before));
    EXPECT_TRUE(waitForLabel(std::string(bareSubtitle) + " \u00b7 LAN Remote \u00b7 DMX U3"));

    // The rig status reads each value from its owner at the time of the call.
    before = events().size();
    remoteAction("rigStatus");
    const auto rig = waitForEvent("rigStatus", before);
    ASSERT_TRUE(rig);
    Dict report = (*rig)["reply"];
    EXPECT_EQ(report.size(), 16u) << report;
    EXPECT_EQ(report["offlineMode"], false);
    EXPECT_EQ(report["totalAudioCount"], 2);
    EXPECT_EQ(report["displayCount"], 1);
    EXPECT_EQ(report["externalProjector"], false);
    EXPECT_EQ(report["midiInputs"], Dict::array());
    EXPECT_EQ(report["lanRemote"]["enabled"], true);
    EXPECT_EQ(report["artNet"]["universe"], 3);
    EXPECT_EQ(report["vaultPath"], vault().string());

    // The test flash sends packets to the configured node (127.0.0.1).
    const auto packetsSent = [&] {
        const std::size_t mark = events().size();
        remoteAction("artNetStatus");
        const auto status = waitForEvent("artNet", mark);
        return status ? (*status)["reply"].value("packetsSent", -1) : -1;
    };
    const int sentBefore = packetsSent();
    ASSERT_GE(sentBefore, 0);
    activate("test-art-net-flash");
    EXPECT_TRUE(test::waitFor([&] { return packetsSent() > sentBefore; }, 30s));

    activate("toggle-lan-remote");
    EXPECT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == 1; }, 30s));
    EXPECT_TRUE(waitForSetting("lanRemoteEnabled", false));

    // The Edit commands act on the focused field of the page.
    before = events().size();
    remoteAction("focusEditor");
    ASSERT_TRUE(waitForEvent("focused", before));
    activate("select-all");
    activate("copy");
    before = events().size();
    remoteAction("caretToEnd");
    ASSERT_TRUE(waitForEvent("caret", before));
    activate("paste");
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    activate("undo");
    EXPECT_TRUE(waitForEditor("hello")) << remoteState();
    activate("redo");
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    activate("select-all");
    activate("cut");
    EXPECT_TRUE(waitForEditor("")) << remoteState();
    ASSERT_TRUE(pressKeys("ctrl+v"));
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    // And through their keys.
    const std::vector<std::pair<std::vector<std::string>, std::string>> editKeys{
        {{"ctrl+z"}, ""},
        {{"ctrl+shift+z"}, "hellohello"},
        {{"ctrl+a", "ctrl+x"}, ""},
        {{"ctrl+v", "ctrl+v"}, "hellohellohellohello"},
        {{"ctrl+a", "ctrl+c", "ctrl+x"}, ""},
        {{"ctrl+v"}, "hellohellohellohello"},
    };
    for (const auto& [keys, text] : editKeys) {
        SCOPED_TRACE(keys.front());
        for (const std::string& key : keys) ASSERT_TRUE(pressKeys(key));
        EXPECT_TRUE(waitForEditor(text)) << remoteState();
    }

    // Ctrl+S stays the page's while the page handles it.
    remoteAction("keepSave");
    ASSERT_TRUE(test::waitFor([&] { return remoteState().value("keepSave", false); }, 30s));
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+s"));
    EXPECT_TRUE(waitForEvent("pageSave", before));
    // A key the page leaves alone goes to the menu (Ctrl+J), which shows that
    // the page's Ctrl+S did not reach the export command meanwhile.
    ASSERT_TRUE(pressKeys("ctrl+j"));
    EXPECT_TRUE(waitForEvent("jam", before));
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"pageSave", "jam"}));

    // Minimise, hide and bring back: through the actions (the window list's
    // item for the console among them), then the keys.
    struct AwayAndBack {
        const char* away;
        const char* back;
        std::optional<guint32> window;  // the window list's number for the console
    };
    for (const AwayAndBack& row : std::vector<AwayAndBack>{{"minimize", "focus-console", std::nullopt},
                                                           {"hide", "focus-console", std::nullopt},
                                                           {"minimize", "show-window", 1}}) {
        SCOPED_TRACE(std::string(row.away) + " " + row.back);
        activate(row.away);
        EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
        activate(row.back, row.window ? g_variant_new_uint32(*row.window) : nullptr);
        EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    }
    ASSERT_TRUE(waitForWindow(consoleTitle));
    ASSERT_TRUE(pressKeys("ctrl+m"));
    EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
    activate("focus-console");
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    ASSERT_TRUE(waitForWindow(consoleTitle));
    ASSERT_TRUE(pressKeys("ctrl+h"));
    EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
    activate("focus-console");
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();

    // "Open Projector Output", its key and the Window menu's Ctrl+2 open the
    // projector: one action with two keys keeps both.
    for (const char* keys : {"", "ctrl+shift+p", "ctrl+2"}) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(waitForWindow(consoleTitle));
        if (std::string_view(keys).empty()) {
            activate("open-projector");
        } else {
            ASSERT_TRUE(pressKeys(keys));
        }
        EXPECT_TRUE(test::waitFor([&] { return windowShown("KLV Projector Output"); }, 30s));
        // The projector has the keyboard; "Show Console Window" brings the console back.
        ASSERT_TRUE(waitForWindow("KLV Projector Output"));
        ASSERT_TRUE(pressKeys("ctrl+1"));
        EXPECT_TRUE(waitForWindow(consoleTitle));
        remoteAction("closeProjector");
        EXPECT_TRUE(waitForWindow("KLV Projector Output", false));
    }

    // About shows the standard about dialog.
    activate("about");
    EXPECT_TRUE(waitForWindow("About KLV Varar"));
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(waitForWindow("About KLV Varar", false));
    ASSERT_TRUE(waitForWindow(consoleTitle));

    // Quit ends the host the normal way.
    ASSERT_TRUE(pressKeys("ctrl+q"));
    EXPECT_EQ(host->waitForExit(30s), 0);
}

TEST_F(ShellHostTest, ShowFileDialogsAndTheUpdateCheck) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    const auto target = sandbox.path() / "cwd" / "klv-show.klvshow";
    const std::string exported = "quote \" backslash \\ line\nbreak \u2028 separator";

    // Export offers the default name in the host's working directory;
    // replacing the existing file writes a new one and renames it over the
    // old, so a second name for the old file keeps the old text whole.
    test::writeFile(target, "old show");
    std::filesystem::create_hard_link(target, sandbox.path() / "old-link");
    std::size_t before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+s"));
    ASSERT_TRUE(waitForEvent("export", before));
    ASSERT_TRUE(waitForWindow("Export Show Package"));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(test::waitFor([&] { return alertText().find("already exists") != std::string::npos; }, 30s));
    ASSERT_TRUE(pressKeys("alt+r"));
    const auto saved = waitForEvent("exportReply", before);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["reply"], (Dict{{"ok", true}, {"filename", "klv-show.klvshow"}}));
    EXPECT_EQ(test::readFile(target), exported);
    EXPECT_EQ(test::readFile(sandbox.path() / "old-link"), "old show");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path() / "cwd")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"klv-show.klvshow"}) << "no temporary file is left";

    // A cancelled export writes nothing and answers "ok" false.
    before = events().size();
    activate("export-show");
    ASSERT_TRUE(waitForWindow("Export Show Package"));
    ASSERT_TRUE(pressKeys("Escape"));
    const auto cancelled = waitForEvent("exportReply", before);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["reply"], (Dict{{"ok", false}, {"filename", ""}}));
    ASSERT_TRUE(waitForWindow(consoleTitle));

    // Open through the menu key and through the bridge: the chosen file's text
    // goes to the page unchanged.
    const std::string show = "{\"id\": \"opened\"}\n\"quoted\" \\ \u2028";
    const auto chosen = sandbox.path() / "chosen.klvshow";
    test::writeFile(chosen, show);
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+o"));
    ASSERT_TRUE(waitForWindow("Open Show Package"));
    ASSERT_TRUE(typeLocation(chosen));
    const auto opened = waitForEvent("import", before);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["content"], show);
    before = events().size();
    remoteAction("importFile");
    ASSERT_TRUE(waitForWindow("Open Show Package"));
    ASSERT_TRUE(typeLocation(chosen));
    const auto read = waitForEvent("importReply", before);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["reply"], (Dict{{"ok", true}, {"content", show}, {"filename", "chosen.klvshow"}}));

    // The update check's three outcomes.
    const std::string installer = "https://downloads.example/KLV-Varar.dmg";
    serveManifest(R"({"appVersion": "9.9.9", "dmgUrl": ")" + installer + R"("})");
    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar Update Available"));
    EXPECT_TRUE(
        test::waitFor([&] { return alertText().find("KLV Varar 9.9.9 is available") != std::string::npos; }, 30s))
        << alertText();
    EXPECT_NE(alertText().find("Download Update"), std::string::npos) << alertText();
    EXPECT_NE(alertText().find("Later"), std::string::npos) << alertText();
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(test::waitFor([&] { return openedAddresses() == std::vector<std::string>{installer}; }, 30s))
        << test::readFile(sandbox.path() / "opened.txt");

    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar Update Available"));
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(waitForWindow("KLV Varar Update Available", false));

    serveManifest(R"({"appVersion": "2.4.0"})");
    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar 2.4.0"));
    EXPECT_TRUE(
        test::waitFor([&] { return alertText().find("KLV Varar 2.4.0 is up to date") != std::string::npos; }, 30s))
        << alertText();
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(waitForWindow("KLV Varar 2.4.0", false));
    EXPECT_EQ(openedAddresses(), std::vector<std::string>{installer}) << "\"Later\" opened nothing";
}

}  // namespace
}  // namespace klv
