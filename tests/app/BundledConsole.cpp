/*
 * Runs the real host process against a private display and reads it back over HTTP, the
 * accessibility tree and the vault's files. A launch fills in the ports and the controls reader,
 * which the later calls depend on. Input goes in as pointer clicks or posted actions, and the
 * waits poll the published state until it matches. The last sequence number seen is shared between
 * waits, so that an old state is not taken for the answer to a new action.
 */
#include "BundledConsole.h"

#include <signal.h>

#include <thread>

#include "support/RawClient.h"

namespace klv {

using namespace std::chrono_literals;

// Members of `state` that `expected` lacks are ignored, but only at the top level: a nested object
// such as "cue" must be equal as a whole.
bool holds(const Dict& state, const Dict& expected) {
    for (const auto& [key, value] : expected.items()) {
        const auto found = state.find(key);
        if (found == state.end() || *found != value) return false;
    }
    return true;
}

void BundledConsoleTest::SetUp() {
    // The web root is read here, so a derived fixture has to set its own before SetUp runs.
    binary = test::HostProcess::installWithWebRoot(sandbox.path(), webRoot);
    for (const char* directory : {"data", "cache", "config"}) {
        std::filesystem::create_directories(sandbox.path() / directory);
    }
}

void BundledConsoleTest::TearDown() {
    if (!host || host->waitForExit(0ms)) return;
    // Listed before the signal, because once the host has ended its helpers can no longer be found
    // as its children.
    const std::vector<pid_t> helpers = host->childProcesses();
    host->signal(SIGTERM);
    host->waitForExit(20s);
    test::waitForProcessesToEnd(helpers, 20s);
}

std::map<std::string, std::string> BundledConsoleTest::hostEnvironment() const {
    return {{"KLV_VARAR_VAULT_DIR", vault().string()},
            {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
            {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
            {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

void BundledConsoleTest::startConsole() {
    ASSERT_NO_FATAL_FAILURE(launchHost());
    const Dict first = waitForState([](const Dict& state) { return state.value("ready", false); });
    ASSERT_TRUE(first.is_object() && first.value("ready", false)) << first;
    // The baseline for waitForNextState: only states published after this one count.
    seq = first["seq"].get<int>();
}

void BundledConsoleTest::launchHost() {
    // Kept across launches, so a restarted host appears on the same display.
    if (!display) display = std::make_unique<test::PrivateDisplay>();
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    auto environment = hostEnvironment();
    environment["DISPLAY"] = display->name();
    // Applied last, so a test's value replaces a default of the same name.
    for (const auto& [name, value] : extraEnvironment) environment[name] = value;
    host = std::make_unique<test::HostProcess>(std::vector<std::string>{binary.string()}, environment);
    const std::size_t listeners = lanRemote ? 2 : 1;
    ASSERT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == listeners; }, 60s)) << host->output();
    // The loopback listener is the one that answers the health check.
    port = 0;
    lanPort = 0;
    for (std::uint16_t candidate : host->listeningPorts()) {
        // With the LAN remote off there is one listener; if it fails the health check it lands in
        // `lanPort`, and the check below stops the launch.
        const bool healthy = test::exchange(candidate, test::request("GET", "/__klv_health", candidate))
                                 .starts_with("HTTP/1.1 200 OK");
        (healthy ? port : lanPort) = candidate;
    }
    ASSERT_NE(port, 0);
    // Bound to one process id, so each launch needs a new reader.
    controls = std::make_unique<test::AccessibleControls>(host->pid());
}

void BundledConsoleTest::switchOnLanRemote() {
    test::writeFile(vault() / "settings.json", R"({"lanRemoteEnabled":true})");
    lanRemote = true;
}

void BundledConsoleTest::stopHost() {
    const std::vector<pid_t> helpers = host->childProcesses();
    host->signal(SIGTERM);
    ASSERT_TRUE(host->waitForExit(20s));
    test::waitForProcessesToEnd(helpers, 20s);
}

std::set<std::string> BundledConsoleTest::errorNoticesWithin(std::chrono::milliseconds period) const {
    std::set<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        // Sampled, so a notice shown for less than the interval can be missed; the set folds
        // repeats into one.
        for (const std::string& text : controls->shownTexts(test::ControlRole::alert)) seen.insert(text);
        std::this_thread::sleep_for(150ms);  // the sampling interval
    }
    return seen;
}

Dict BundledConsoleTest::remoteState() const {
    return test::loopbackRemoteState(port);
}

Dict BundledConsoleTest::waitForState(const std::function<bool(const Dict&)>& reached) const {
    Dict state;
    test::waitFor(
        [&] {
            state = remoteState();
            // The sequence number is checked first, so `reached` may read it as an integer. On a
            // timeout the last state read is returned, and callers must check it again.
            return state.is_object() && state["seq"].is_number_integer() && reached(state);
        },
        30s);
    return state;
}

Dict BundledConsoleTest::waitForNextState(const Dict& expected) {
    const int before = seq;
    Dict state = waitForState([&](const Dict& candidate) {
        // With `seq` at 7, a matching state 7 is refused, an 8 without the expected members is
        // passed over, and a matching 9 ends the wait.
        return candidate["seq"].get<int>() > before && holds(candidate, expected);
    });
    EXPECT_TRUE(state.is_object() && state["seq"].is_number_integer() && state["seq"].get<int>() > before &&
                holds(state, expected))
        << "no state newer than seq " << before << " with " << expected << ": " << state;
    // Remembered even after a mismatch, so the next wait starts beyond this state.
    if (state.is_object() && state["seq"].is_number_integer()) seq = state["seq"].get<int>();
    return state;
}

std::optional<test::ScreenPoint> BundledConsoleTest::waitForControl(test::ControlRole role,
                                                                    const std::string& name) const {
    std::optional<test::ScreenPoint> found;
    test::waitFor([&] { return (found = controls->find(role, name)).has_value(); }, 30s);
    return found;
}

void BundledConsoleTest::clickControl(test::ControlRole role, const std::string& name) {
    const auto centre = waitForControl(role, name);
    ASSERT_TRUE(centre) << "no control \"" << name << "\" on screen";
    ASSERT_TRUE(display->click(*centre));
}

void BundledConsoleTest::postAction(const std::string& action) {
    const std::string text = Dict{{"action", action}}.dump();
    // The length counts the body's bytes: {"action":"blackout"} gives 21.
    const std::string answer = test::exchange(
        port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
}

Dict BundledConsoleTest::waitForVaultShow(const std::string& fileName) const {
    const auto path = vault() / "Shows" / fileName;
    Dict show;
    test::waitFor(
        [&] {
            // Parsing without exceptions turns a half-written file into a non-object, so polling
            // goes on. A complete file already there is returned at once, even if a newer save is
            // due.
            show = Dict::parse(test::readFile(path), nullptr, false);
            return show.is_object();
        },
        30s);
    return show;
}

}  // namespace klv
