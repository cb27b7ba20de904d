/*
 * Starts the host on its own message bus, virtual X display and sandbox directory, then drives it
 * from outside and reads back what it did. SetUp builds the surroundings; launchHost must come
 * next, since it sets the port and the accessibility controls that later helpers use, and openPage
 * then waits until page and window can take input. What the host did is read from its remote
 * state, its exported actions and menus, window titles and files in the sandbox. The waiting
 * helpers poll up to a limit and hand the outcome back, so the calling test has to check it.
 */
#include "ShellHost.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "support/RawClient.h"

namespace klv {

using namespace std::chrono_literals;

namespace {

constexpr const char* applicationBusName = "io.klvvarar.Varar";
// The bus name with its dots turned into slashes, which is how GApplication derives its object
// path; the two constants have to change together.
constexpr const char* applicationPath = "/io/klvvarar/Varar";

}  // namespace

// The order matters: the window manager needs the display, and the service has to run before its
// base address can go into the host's environment. A failed assertion returns early but TearDown
// still runs, so TearDown copes with members that were never set.
void ShellHostTest::SetUp() {
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // The active window that activeWindowTitle asks for is a property the window manager keeps, so
    // a bare X server would not do.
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
    // The test's own client on the bus, used to call the host's exported actions and menus. The
    // message bus flag makes GIO send the Hello call that a bus daemon expects before any other
    // message.
    connection = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
}

// A zero wait asks only whether the host has ended already, as it has when a test made it quit;
// then there is nothing to signal.
void ShellHostTest::TearDown() {
    if (host && !host->waitForExit(0ms)) {
        // Listed before the signal, because children of an ended process get a new parent and
        // could no longer be found through the host.
        const std::vector<pid_t> helpers = host->childProcesses();
        host->signal(SIGTERM);
        host->waitForExit(20s);
        test::waitForProcessesToEnd(helpers, 20s);
    }
    if (connection != nullptr) g_object_unref(connection);
    service.reset();
    if (windowManager) windowManager->stop(SIGTERM, 5s);
}

// Three layers with different precedence: insert keeps a name the bus environment already holds,
// while extraEnvironment is applied last with insert_or_assign and replaces what is there. A test
// that puts HOME in extraEnvironment therefore gets its own value and not the sandbox path.
std::map<std::string, std::string> ShellHostTest::hostEnvironment() const {
    std::map<std::string, std::string> environment = bus.environment();
    environment.insert({{"KLV_VARAR_VAULT_DIR", vault().string()},
                        {"KLV_VARAR_SERVICE_BASE", serviceBase},
                        {"DISPLAY", display.name()},
                        {"HOME", sandbox.path().string()},
                        {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                        {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                        {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
                        {"ASAN_OPTIONS", "detect_leaks=0"}});
    for (const auto& [name, value] : extraEnvironment) environment.insert_or_assign(name, value);
    return environment;
}

// Returns once the host listens, and takes the first port listed for all later requests. The
// assertion leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. A second
// call replaces the process, the port and the controls together.
void ShellHostTest::launchHost(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), binary.string());
    host = std::make_unique<test::HostProcess>(arguments, hostEnvironment(), sandbox.path() / "cwd");
    ASSERT_TRUE(test::waitFor([&] { return !host->listeningPorts().empty(); }, 60s));
    port = host->listeningPorts().front();
    controls = std::make_unique<test::AccessibleControls>(host->pid());
}

// Waits for the page first and for the keyboard focus second: keys sent before the console window
// is active would go to another window or nowhere.
void ShellHostTest::openPage() {
    test::writeFile(vault() / "Media" / "go.txt", "go");
    ASSERT_TRUE(waitForEvent("loaded")) << remoteState();
    ASSERT_TRUE(waitForWindow(consoleTitle)) << "the console window does not have the keyboard";
}

void ShellHostTest::startConsole() {
    ASSERT_NO_FATAL_FAILURE(launchHost());
    ASSERT_NO_FATAL_FAILURE(openPage());
}

// Runs a second process with the same binary, bus and vault beside the first and waits for it to
// end. The result is its exit status, or -1 if it has not ended after 60 seconds; the host member
// stays as it was.
int ShellHostTest::launchAgain(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{binary.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::HostProcess second(command, hostEnvironment(), sandbox.path() / "cwd");
    return second.waitForExit(60s).value_or(-1);
}

Dict ShellHostTest::remoteState() const { return test::loopbackRemoteState(port); }

// Gives an empty array when the state has no usable event list, so callers can take the size and
// loop without checks. A failed request thus looks the same as no events yet.
Dict ShellHostTest::events() const {
    const Dict state = remoteState();
    return state.is_object() && state.contains("events") && state.at("events").is_array() ? state.at("events")
                                                                                           : Dict::array();
}

// `after` is the number of events to skip. A test takes events().size() before it acts, say 3, and
// passes it on, so the search starts at index 3, the fourth event, and an older event of the same
// kind cannot satisfy the wait. Without `matches` the kind alone decides; after 30 seconds the
// result is empty.
std::optional<Dict> ShellHostTest::waitForEvent(const std::string& kind, std::size_t after,
                                                  const std::function<bool(const Dict&)>& matches) const {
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

// A snapshot without waiting, so a test first waits for the last event it expects. An event
// without a kind gives an empty string and keeps its place in the order.
std::vector<std::string> ShellHostTest::kindsAfter(std::size_t after) const {
    std::vector<std::string> kinds;
    const Dict all = events();
    for (std::size_t index = after; index < all.size(); ++index) kinds.push_back(all[index].value("kind", ""));
    return kinds;
}

bool ShellHostTest::waitForVisibility(const std::string& state) const {
    return test::waitFor([&] { return remoteState().value("visibility", "") == state; }, 30s);
}

bool ShellHostTest::waitForEditor(const std::string& value) const {
    return test::waitFor([&] { return remoteState().value("editor", "") == value; }, 30s);
}

// The length counts the bytes of the dumped JSON, as HTTP requires. Only the status line is
// compared, and an empty answer fails the check too. What the action brings about has to be
// awaited separately.
void ShellHostTest::remoteAction(const std::string& action) const {
    const std::string text = Dict{{"action", action}}.dump();
    const std::string answer = test::exchange(
        port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
}

// Calls Activate with the action's name, its parameter as an array of no or one variant, and empty
// platform data: a target 'x' is sent as [<'x'>], a null target as []. A floating `target` is
// taken over by the variants built around it, so the caller must not release it.
void ShellHostTest::activate(const std::string& action, GVariant* target) const {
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

// One line for each action: its name, its parameter type if it takes one, and a mark if disabled,
// as in "size s (disabled)". The lines are sorted because a dictionary reply promises no order. A
// failed call gives a line of text, which then shows up in the test's comparison.
std::vector<std::string> ShellHostTest::exportedActions() const {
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
    // The & formats lend pointers into the reply instead of copying, so the strings are put into
    // `line` before the next round and the reply is released only after the loop. The null at the
    // end skips the action's state.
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

// Flattens the menu bar into lines such as "View: Large [app.size('big')] <Primary>l", in menu
// order. The menus come over the bus as separate lists that refer to each other by group and menu
// number, so they are collected first and then followed from the bar downwards.
std::vector<std::string> ShellHostTest::exportedMenuBar() const {
    GVariantBuilder groups;
    g_variant_builder_init(&groups, G_VARIANT_TYPE("au"));
    // Start returns only the groups asked for, so menus in a group numbered 16 or higher would be
    // absent from the lines.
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
    // Submenus and sections are not nested in an item; it carries a pair of numbers that names
    // another list. An item without that attribute gives nothing.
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
    // Group 0, menu 0 is the root of an exported menu. From there the path is heading, submenu,
    // section, item.
    GVariant* bar = menus[{0, 0}];
    for (gsize top = 0; bar != nullptr && top < g_variant_n_children(bar); ++top) {
        GVariant* heading = g_variant_get_child_value(bar, top);
        const std::string title = text(heading, "label");
        GVariant* submenu = menus[link(heading, ":submenu").value_or(std::make_pair(99u, 99u))];
        for (gsize at = 0; submenu != nullptr && at < g_variant_n_children(submenu); ++at) {
            GVariant* sectionLink = g_variant_get_child_value(submenu, at);
            GVariant* section = menus[link(sectionLink, ":section").value_or(std::make_pair(99u, 99u))];
            // A separator goes before every section but the first, so two sections give one such
            // line.
            if (at > 0) lines.push_back(title + ": ---");
            for (gsize row = 0; section != nullptr && row < g_variant_n_children(section); ++row) {
                GVariant* item = g_variant_get_child_value(section, row);
                std::string line = title + ": " + text(item, "label") + " [" + text(item, "action");
                if (GVariant* target = g_variant_lookup_value(item, "target", nullptr)) {
                    // TRUE prints the type where the text alone would not tell it: a string gives
                    // 'big', an unsigned number gives uint32 3.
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

// The dialog must be open already, since its absence counts as success. Each attempt selects the
// old text and types the path over it, then presses Return up to twice with 3 seconds for the
// dialog to close, so four attempts wait about 24 seconds at most. Input that cannot be sent ends
// it at once.
bool ShellHostTest::typeLocation(const std::filesystem::path& path) {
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

// xdotool takes the name as a regular expression. The anchors make it match the whole title, so
// "Show" does not find "Show Package", but special characters in a title keep their pattern
// meaning.
bool ShellHostTest::windowShown(const std::string& title) const {
    test::HostProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                             {{"DISPLAY", display.name()}});
    return search.waitForExit(30s) == 0 && !search.output().empty();
}

std::string ShellHostTest::activeWindowTitle() const {
    test::HostProcess query({"/usr/bin/xdotool", "getactivewindow", "getwindowname"}, {{"DISPLAY", display.name()}});
    if (query.waitForExit(30s) != 0) return {};
    std::string title = query.output();
    // xdotool ends its output with a newline, which would spoil the exact comparison in
    // waitForWindow.
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

// The two cases are not opposites: shown means the window is active and has the keyboard, while
// not shown means that no visible window bears the title. A window that is visible behind another
// satisfies neither.
bool ShellHostTest::waitForWindow(const std::string& title, bool shown) const {
    if (!shown) return test::waitFor([&] { return !windowShown(title); }, 30s);
    return test::waitFor([&] { return activeWindowTitle() == title; }, 30s);
}

::testing::AssertionResult ShellHostTest::waitForLabel(const std::string& text) const {
    // The tree gives a label's text and then its name, the same text again.
    const std::string labelText = text + " " + text;
    // Kept outside the polling function so that a failure can list the labels seen in the last
    // round.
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

std::string ShellHostTest::alertText() const {
    const std::vector<std::string> texts = controls->shownTexts(test::ControlRole::messageDialog);
    return texts.empty() ? std::string() : texts.front();
}

// Parsing without exceptions turns a file caught half written into a discarded value, which is no
// object, so the poll simply goes on.
bool ShellHostTest::waitForSetting(const std::string& key, const Dict& value) const {
    return test::waitFor(
        [&] {
            const Dict settings = Dict::parse(test::readFile(vault() / "settings.json"), nullptr, false);
            return settings.is_object() && settings.contains(key) && settings[key] == value;
        },
        30s);
}

std::vector<std::string> ShellHostTest::openedAddresses() const {
    std::vector<std::string> lines;
    std::istringstream log(test::readFile(sandbox.path() / "opened.txt"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

void ShellHostTest::serveManifest(const std::string& text) const {
    test::writeFile(sandbox.path() / "service/visuals/shows/manifest.json", text);
}

// Registers a shell script as the handler for http and https, so an address the host opens is
// appended to opened.txt and no browser starts. This works only together with hostEnvironment,
// whose XDG_DATA_HOME and XDG_CONFIG_HOME point at the two directories written here. The %u in the
// Exec line hands the script one address as its first argument.
void ShellHostTest::installBrowserRecorder() const {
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

}  // namespace klv
