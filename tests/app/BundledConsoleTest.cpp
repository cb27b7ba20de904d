#include <gtest/gtest.h>

#include <signal.h>

#include <ctime>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "common/Dict.h"
#include "support/AccessibleControls.h"
#include "support/DeviceDaemons.h"
#include "support/HostProcess.h"
#include "support/JackTestSource.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path bundledWebRoot = KLV_SOURCE_DIR "/web";

// Seconds since the epoch of a UTC time written "2025-02-01T20:00:00.000Z";
// nothing when the text is not such a time.
std::optional<std::time_t> utcSeconds(const std::string& text) {
    std::tm parts{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return ::timegm(&parts);
}

// Whether `state` holds every member of `expected` with the same value.
bool holds(const Dict& state, const Dict& expected) {
    for (const auto& [key, value] : expected.items()) {
        const auto found = state.find(key);
        if (found == state.end() || *found != value) return false;
    }
    return true;
}

// The real host on the bundled web root, in its own vault and its own web data
// (so the console starts as on a first launch), its window on a display of the
// test's own.
class BundledConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        binary = test::HostProcess::installWithWebRoot(sandbox.path(), bundledWebRoot);
        for (const char* directory : {"data", "cache", "config"}) {
            std::filesystem::create_directories(sandbox.path() / directory);
        }
    }

    // The web engine's helper processes outlive the host by a moment; the
    // sandbox goes only once they have ended, so that none writes into a
    // removed directory.
    void TearDown() override {
        if (!host || host->waitForExit(0ms)) return;
        const std::vector<pid_t> helpers = host->childProcesses();
        host->signal(SIGTERM);
        host->waitForExit(20s);
        test::waitForProcessesToEnd(helpers, 20s);
    }

    std::map<std::string, std::string> hostEnvironment() const {
        return {{"KLV_VARAR_VAULT_DIR", vault().string()},
                {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    // Starts the host in normal mode and waits until the console page has
    // published its first state.
    void startConsole() {
        ASSERT_NO_FATAL_FAILURE(launchHost());
        const Dict first = waitForState([](const Dict& state) { return state.value("ready", false); });
        ASSERT_TRUE(first.is_object() && first.value("ready", false)) << first;
        seq = first["seq"].get<int>();
    }

    void launchHost() {
        if (!display) display = std::make_unique<test::PrivateDisplay>();
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        auto environment = hostEnvironment();
        environment["DISPLAY"] = display->name();
        for (const auto& [name, value] : extraEnvironment) environment[name] = value;
        host = std::make_unique<test::HostProcess>(std::vector<std::string>{binary.string()}, environment);
        const std::size_t listeners = lanRemote ? 2 : 1;
        ASSERT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == listeners; }, 60s)) << host->output();
        // The loopback listener is the one that answers the health check.
        port = 0;
        lanPort = 0;
        for (std::uint16_t candidate : host->listeningPorts()) {
            const bool healthy = test::exchange(candidate, test::request("GET", "/__klv_health", candidate))
                                     .starts_with("HTTP/1.1 200 OK");
            (healthy ? port : lanPort) = candidate;
        }
        ASSERT_NE(port, 0);
        controls = std::make_unique<test::AccessibleControls>(host->pid());
    }

    // The LAN remote left on by the previous run, so that the host opens its
    // LAN listener at launch.
    void switchOnLanRemote() {
        test::writeFile(vault() / "settings.json", R"({"lanRemoteEnabled":true})");
        lanRemote = true;
    }

    void stopHost() {
        const std::vector<pid_t> helpers = host->childProcesses();
        host->signal(SIGTERM);
        ASSERT_TRUE(host->waitForExit(20s));
        test::waitForProcessesToEnd(helpers, 20s);
    }

    // Every error notice the console shows within `period`, read from the
    // accessibility tree (notices go away by themselves after a few seconds).
    std::set<std::string> errorNoticesWithin(std::chrono::milliseconds period) const {
        std::set<std::string> seen;
        const auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& text : controls->shownTexts(test::ControlRole::alert)) seen.insert(text);
            std::this_thread::sleep_for(150ms);  // the sampling interval
        }
        return seen;
    }

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    Dict remoteState() const {
        return test::loopbackRemoteState(port);
    }

    Dict waitForState(const std::function<bool(const Dict&)>& reached) const {
        Dict state;
        test::waitFor(
            [&] {
                state = remoteState();
                return state.is_object() && state["seq"].is_number_integer() && reached(state);
            },
            30s);
        return state;
    }

    // The next state the page publishes: a higher "seq" than the last one seen
    // and every member of `expected`. Checks and remembers its "seq".
    Dict waitForNextState(const Dict& expected) {
        const int before = seq;
        Dict state = waitForState([&](const Dict& candidate) {
            return candidate["seq"].get<int>() > before && holds(candidate, expected);
        });
        EXPECT_TRUE(state.is_object() && state["seq"].is_number_integer() && state["seq"].get<int>() > before &&
                    holds(state, expected))
            << "no state newer than seq " << before << " with " << expected << ": " << state;
        if (state.is_object() && state["seq"].is_number_integer()) seq = state["seq"].get<int>();
        return state;
    }

    std::optional<test::ScreenPoint> waitForControl(test::ControlRole role, const std::string& name) const {
        std::optional<test::ScreenPoint> found;
        test::waitFor([&] { return (found = controls->find(role, name)).has_value(); }, 30s);
        return found;
    }

    void clickControl(test::ControlRole role, const std::string& name) {
        const auto centre = waitForControl(role, name);
        ASSERT_TRUE(centre) << "no control \"" << name << "\" on screen";
        ASSERT_TRUE(display->click(*centre));
    }

    void postAction(const std::string& action) {
        const std::string text = Dict{{"action", action}}.dump();
        const std::string answer = test::exchange(
            port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    }

    Dict waitForVaultShow(const std::string& fileName) const {
        const auto path = vault() / "Shows" / fileName;
        Dict show;
        test::waitFor(
            [&] {
                show = Dict::parse(test::readFile(path), nullptr, false);
                return show.is_object();
            },
            30s);
        return show;
    }

    test::TemporaryDirectory sandbox;
    std::filesystem::path binary;
    // Given to every host this fixture starts, on top of hostEnvironment().
    std::map<std::string, std::string> extraEnvironment;
    std::unique_ptr<test::PrivateDisplay> display;
    std::unique_ptr<test::HostProcess> host;
    std::unique_ptr<test::AccessibleControls> controls;
    std::uint16_t port = 0;
    std::uint16_t lanPort = 0;
    bool lanRemote = false;
    int seq = 0;
};

TEST_F(BundledConsoleTest, SelfTestReportsTheBundledConsole) {
    host = std::make_unique<test::HostProcess>(std::vector<std::string>{binary.string(), "--self-test"},
                                               hostEnvironment());
    ASSERT_EQ(host->waitForExit(60s), 0) << host->output();
    const Dict report = Dict::parse(host->output(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << host->output();

    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["webViewReady"], true);
    EXPECT_EQ(report["midiPolyfill"], true);
    EXPECT_GE(report.value("scenes", 0), 8);
    EXPECT_GT(report.value("gpuScenesCount", 0), 0);
    EXPECT_GT(report.value("jamRecipesCount", 0), 0);
    EXPECT_EQ(report["projectName"], "KLV Live Set");
    EXPECT_EQ(report["artNetReady"], true);
    EXPECT_EQ(report["lanRemoteSupported"], true);
    // A new vault starts with the web root's demo shows.
    const Dict manifest = Dict::parse(test::readFile(bundledWebRoot / "visuals" / "shows" / "manifest.json"));
    EXPECT_EQ(report["vaultShows"], manifest["shows"].size());
    // Every song of the console's list ships with the web root.
    EXPECT_GT(report.value("totalAudio", 0), 0);
    EXPECT_EQ(report["cachedAudio"], report["totalAudio"]);
}

// A performer at the console: real pointer clicks on the controls the page
// shows and real key presses, read back from the state the page publishes
// and from the vault.
TEST_F(BundledConsoleTest, PerformerClicksScenesTogglesJamModeAndSavesTheShow) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    // On a first launch the quick tour covers the console and takes the keys.
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    ASSERT_TRUE(waitForControl(test::ControlRole::toggleButton, "Jam mode")) << "the tour did not close";

    enum class Gesture { click, toggle, keys };
    struct Step {
        const char* name;
        Gesture gesture;
        std::string target;
        Dict expected;
    };
    const Step steps[] = {
        {"a scene button", Gesture::click, "2 Tunnel", {{"scene", "tunnel"}, {"sceneLabel", "Tunnel"}}},
        {"a scene key", Gesture::keys, "4", {{"scene", "plasma"}}},
        {"the jam mode button", Gesture::toggle, "Jam mode", {{"jamMode", true}}},
        {"the jam mode key", Gesture::keys, "j", {{"jamMode", false}}},
        {"the blackout key", Gesture::keys, "b", {{"blackout", true}}},
        {"the blackout button", Gesture::toggle, "Blackout", {{"blackout", false}}},
        {"a cue from the live look", Gesture::click, "Add cue from live look",
         {{"cue", {{"index", 0}, {"count", 1}, {"name", "Cue 1"}}}}},
    };
    Dict state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.gesture == Gesture::keys) {
            ASSERT_TRUE(display->pressKeys(step.target));
        } else {
            ASSERT_NO_FATAL_FAILURE(clickControl(
                step.gesture == Gesture::click ? test::ControlRole::button : test::ControlRole::toggleButton,
                step.target));
        }
        state = waitForNextState(step.expected);
        ASSERT_TRUE(holds(state, step.expected));
    }
    EXPECT_EQ(state["projectName"], "KLV Live Set");

    const auto savedFrom = std::time(nullptr);
    ASSERT_TRUE(display->pressKeys("ctrl+s"));
    const Dict saved = waitForVaultShow("klv-live-set.klvshow");
    EXPECT_EQ(saved["format"], "klvshow");
    EXPECT_EQ(saved["id"], "klv-live-set");
    EXPECT_EQ(saved["projectName"], "KLV Live Set");
    ASSERT_EQ(saved["cues"].size(), 1u) << saved;
    EXPECT_EQ(saved["cues"][0]["name"], "Cue 1");
    EXPECT_EQ(saved["cues"][0]["scene"], state["scene"]) << "the cue keeps the look that was live";
    EXPECT_EQ(saved["cues"][0]["colorA"], state["colorA"]);
    EXPECT_EQ(saved["cues"][0]["colorB"], state["colorB"]);
    const auto updatedAt = utcSeconds(saved.value("updatedAt", ""));
    ASSERT_TRUE(updatedAt) << saved["updatedAt"];
    EXPECT_GE(*updatedAt, savedFrom - 60) << saved["updatedAt"] << " is not the time of the save";
    EXPECT_LE(*updatedAt, std::time(nullptr) + 60) << saved["updatedAt"];

    // A renamed show saves under its new name; the first file stays.
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::entry, "Project name"));
    ASSERT_TRUE(display->pressKeys("ctrl+a"));
    ASSERT_TRUE(display->type("Encore Night"));
    ASSERT_TRUE(display->pressKeys("Return"));
    waitForNextState({{"projectName", "Encore Night"}});
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Save to vault"));
    const Dict renamed = waitForVaultShow("encore-night.klvshow");
    EXPECT_EQ(renamed["id"], "encore-night");
    EXPECT_EQ(renamed["projectName"], "Encore Night");
    EXPECT_EQ(renamed["cues"], saved["cues"]);
    EXPECT_EQ(Dict::parse(test::readFile(vault() / "Shows" / "klv-live-set.klvshow"))["projectName"], "KLV Live Set");

    // The next launch comes without the tour (whose dialog hides the page from
    // the accessibility tree): it asks the host only for what the host answers,
    // so no error notice shows. The page's storage belongs to its address, so
    // the tour stays closed only on the same port, which no other test's
    // listener takes meanwhile.
    const std::uint16_t firstPort = port;
    ASSERT_NO_FATAL_FAILURE(stopHost());
    ASSERT_NO_FATAL_FAILURE(launchHost());
    ASSERT_EQ(port, firstPort) << "another host took the loopback port";
    const std::set<std::string> errors = errorNoticesWithin(10s);
    EXPECT_TRUE(errors.empty()) << "error notices at launch: " << Dict(errors).dump();
    EXPECT_TRUE(waitForControl(test::ControlRole::toggleButton, "Jam mode"))
        << "the console did not load; buttons shown: " << Dict(controls->shownTexts(test::ControlRole::button)).dump();
}

// What a stage remote does: actions posted to the loopback server reach the
// page (jam mode as a click on its button), and the page's published state
// follows each one.
TEST_F(BundledConsoleTest, RemoteActionsDriveTheConsole) {
    ASSERT_NO_FATAL_FAILURE(startConsole());

    struct Row {
        const char* action;
        Dict expected;
    };
    // Jam mode walks the scenes of the default recipe, which never include
    // nebula, so the scene action after it is always a change; from nebula,
    // the last scene, "next" wraps around to the first.
    const Row rows[] = {
        {"scene:waves", {{"scene", "waves"}, {"sceneLabel", "Waves"}}},
        {"jammode", {{"jamMode", true}}},
        {"jammode", {{"jamMode", false}}},
        {"scene:nebula", {{"scene", "nebula"}}},
        {"blackout", {{"blackout", true}}},
        {"next", {{"scene", "aurora"}, {"blackout", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        ASSERT_NO_FATAL_FAILURE(postAction(row.action));
        const Dict state = waitForNextState(row.expected);
        ASSERT_TRUE(holds(state, row.expected));
        EXPECT_EQ(state["projectName"], "KLV Live Set");
    }
}

// The console's local storage across launches on different loopback ports.
// The web engine keeps local storage per origin, and the origin names the
// port: what the console keeps there (the working show, the MIDI mappings,
// the tour flag) must come from the vault to whichever port the launch got.
// The ports are the range's first two, in a network of the test's own; MIDI
// comes from a JACK source of the test's own.
class ConsoleStorageAcrossPortsTest : public BundledConsoleTest {
protected:
    static constexpr std::uint16_t firstPort = 49152;
    static constexpr std::uint8_t learnedNote = 100;  // no default mapping uses it
    static constexpr const char* mappingKey = "klv.midiMap.coremidi-0-StageKeys:out";

    void SetUp() override {
        if (!test::enterPrivateNetwork()) {
            KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, where no other "
                             "test's socket can hold the ports 49152 and 49153");
        }
        BundledConsoleTest::SetUp();
        jack = std::make_unique<test::JackServer>();
        bus = std::make_unique<test::SessionBus>();
        if (!jack->isRunning() || !bus->isRunning()) KLV_SKIP_OR_FAIL("jackd or dbus-daemon did not start here");
        keys = std::make_unique<test::JackTestSource>(test::JackTestSource::Options{.clientName = "StageKeys"});
        ASSERT_TRUE(keys->isOpen());
        extraEnvironment = {{"KLV_VARAR_MIDI", "jack"}};
        extraEnvironment.merge(jack->environment());
        extraEnvironment.merge(bus->environment());
    }

    // The items of the vault's record once `reached` holds for them (or the
    // last ones seen; none while there is no record).
    Dict waitForVaultStorage(const std::function<bool(const Dict& items)>& reached) const {
        Dict items = Dict::object();
        test::waitFor(
            [&] {
                const Dict record = Dict::parse(test::readFile(vault() / "console-storage.json"), nullptr, false);
                const Dict* stored = record.is_object() && record.contains("items") ? &record["items"] : nullptr;
                items = stored != nullptr && stored->is_object() ? *stored : Dict::object();
                return reached(items);
            },
            30s);
        return items;
    }

    // The working show the record holds, parsed; null when there is none.
    static Dict workingShow(const Dict& items) {
        return Dict::parse(items.value("klv.workingShow", ""), nullptr, false);
    }

    static std::size_t cueCount(const Dict& items) {
        const Dict show = workingShow(items);
        return show.is_object() && show["cues"].is_array() ? show["cues"].size() : 0;
    }

    // The console comes up without the tour, which would hide the page from
    // the accessibility tree.
    void expectTourClosed() {
        std::optional<test::ScreenPoint> tour;
        std::optional<test::ScreenPoint> jam;
        test::waitFor(
            [&] {
                tour = controls->find(test::ControlRole::button, "Start the show");
                jam = controls->find(test::ControlRole::toggleButton, "Jam mode");
                return tour || jam;
            },
            30s);
        EXPECT_FALSE(tour) << "the tour opened again";
        EXPECT_TRUE(jam) << "the console did not show";
    }

    // The learned note toggles blackout; the state the page publishes follows.
    void playLearnedNote(bool blackout) {
        keys->send({{0x90, learnedNote, 100}, {0x80, learnedNote, 0}});
        const Dict state = waitForNextState({{"blackout", blackout}});
        EXPECT_EQ(state["blackout"], blackout) << "the learned note did not drive blackout";
    }

    std::unique_ptr<test::JackServer> jack;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::JackTestSource> keys;
};

TEST_F(ConsoleStorageAcrossPortsTest, WorkingShowMidiMappingAndTourFlagFollowTheVaultToAnyPort) {
    const Dict firstCue{{"index", 0}, {"count", 1}, {"name", "Cue 1"}};
    {
        SCOPED_TRACE("first launch, on the first port: the performer sets the console up");
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort);
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
        ASSERT_NO_FATAL_FAILURE(postAction("scene:tunnel"));
        waitForNextState({{"scene", "tunnel"}});
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Add cue from live look"));
        waitForNextState({{"cue", firstCue}});
        // Learn: the next control played drives the control clicked.
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::tab, "MIDI"));
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::toggleButton, "Learn"));
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::toggleButton, "Blackout"));
        keys->send({{0x90, learnedNote, 100}});

        const Dict items = waitForVaultStorage([](const Dict& items) {
            return items.contains("klv.tourSeen") && cueCount(items) == 1 && items.contains(mappingKey);
        });
        EXPECT_EQ(items.value("klv.tourSeen", ""), "1") << items;
        EXPECT_EQ(cueCount(items), 1u) << items;
        const Dict mapping = Dict::parse(items.value(mappingKey, ""), nullptr, false);
        ASSERT_TRUE(mapping.is_object()) << items;
        EXPECT_EQ(mapping["notes"][std::to_string(learnedNote)], "blackout") << mapping;
        ASSERT_NO_FATAL_FAILURE(stopHost());
    }
    {
        SCOPED_TRACE("second launch, another program on the first port");
        test::PortHolder holder(firstPort);
        ASSERT_TRUE(holder.isHolding());
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort + 1);
        const Dict state = waitForState([&](const Dict& state) { return state["cue"] == firstCue; });
        EXPECT_EQ(state["cue"], firstCue) << "the working show stayed behind on the first port";
        EXPECT_EQ(state["scene"], "tunnel");
        ASSERT_NO_FATAL_FAILURE(expectTourClosed());
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(true));
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(false));
        // A second cue, made on this port only.
        ASSERT_NO_FATAL_FAILURE(postAction("scene:nebula"));
        waitForNextState({{"scene", "nebula"}});
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Add cue from live look"));
        waitForNextState({{"cue", {{"index", 1}, {"count", 2}, {"name", "Cue 2"}}}});
        const Dict items = waitForVaultStorage([](const Dict& items) { return cueCount(items) == 2; });
        EXPECT_EQ(cueCount(items), 2u) << items;
        ASSERT_NO_FATAL_FAILURE(stopHost());
    }
    {
        SCOPED_TRACE("third launch, back on the first port, whose own storage holds the first launch's show");
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort);
        const Dict lastCue{{"index", 0}, {"count", 2}, {"name", "Cue 1"}};
        EXPECT_EQ(waitForState([&](const Dict& state) { return state["cue"] == lastCue; })["cue"], lastCue)
            << "the show is not the one the last launch left";
        ASSERT_NO_FATAL_FAILURE(expectTourClosed());
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(true));
    }
}

// The host with the LAN remote on, and the stage remote page in a browser of
// its own on the same display, as a phone on the venue network would open it.
class StageRemoteBrowserTest : public BundledConsoleTest {
protected:
    void TearDown() override {
        closeBrowser();
        BundledConsoleTest::TearDown();
    }

    // The pairing address as the console's Remote panel shows it, its host
    // part replaced with the loopback address: the LAN listener takes
    // connections on every IPv4 address, and tests reach it only there.
    void readPairingAddress(std::string& address) {
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::tab, "Remote"));
        const std::regex shown(R"(http://[0-9.]+:([0-9]+)/remote\?k=([A-Za-z0-9_-]+))");
        std::smatch found;
        std::string text;
        test::waitFor(
            [&] {
                for (const std::string& page : controls->shownTexts(test::ControlRole::page)) {
                    text = page;
                    if (std::regex_search(text, found, shown)) return true;
                }
                return false;
            },
            30s);
        ASSERT_FALSE(found.empty()) << "no pairing address on the console: " << text;
        EXPECT_EQ(found[1].str(), std::to_string(lanPort)) << "the address names another port than the LAN listener's";
        address = "http://127.0.0.1:" + found[1].str() + "/remote?k=" + found[2].str();
    }

    void openBrowser(const std::string& address) {
        closeBrowser();
        // Each browser a profile of its own, as a second phone would be.
        const auto profile = sandbox.path() / ("browser-" + std::to_string(++browsers));
        for (const char* directory : {"data", "cache", "config"}) {
            std::filesystem::create_directories(profile / directory);
        }
        browser = std::make_unique<test::HostProcess>(
            std::vector<std::string>{KLV_REMOTE_BROWSER, address},
            std::map<std::string, std::string>{{"DISPLAY", display->name()},
                                               {"XDG_DATA_HOME", (profile / "data").string()},
                                               {"XDG_CACHE_HOME", (profile / "cache").string()},
                                               {"XDG_CONFIG_HOME", (profile / "config").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        remote = std::make_unique<test::AccessibleControls>(browser->pid());
    }

    void closeBrowser() {
        if (!browser || browser->waitForExit(0ms)) return;
        const std::vector<pid_t> helpers = browser->childProcesses();
        browser->signal(SIGTERM);
        browser->waitForExit(20s);
        test::waitForProcessesToEnd(helpers, 20s);
    }

    std::optional<test::ScreenPoint> waitForRemoteControl(test::ControlRole role, const std::string& name) const {
        std::optional<test::ScreenPoint> found;
        test::waitFor([&] { return (found = remote->find(role, name)).has_value(); }, 30s);
        return found;
    }

    void clickRemoteControl(test::ControlRole role, const std::string& name) {
        const auto centre = waitForRemoteControl(role, name);
        ASSERT_TRUE(centre) << "no control \"" << name << "\" on the remote page";
        ASSERT_TRUE(display->click(*centre));
    }

    std::string remotePageText() const {
        std::string text;
        for (const std::string& page : remote->shownTexts(test::ControlRole::page)) text += page;
        return text;
    }

    std::unique_ptr<test::HostProcess> browser;
    std::unique_ptr<test::AccessibleControls> remote;
    int browsers = 0;
};

// A performer's phone, paired through the address the console shows: real
// pointer clicks on the remote page's controls, read back from the state the
// console page publishes. Opened without the key, the page tells how to pair
// and drives nothing.
TEST_F(StageRemoteBrowserTest, PairedRemotePageDrivesTheConsole) {
    switchOnLanRemote();
    ASSERT_NO_FATAL_FAILURE(startConsole());
    ASSERT_NE(lanPort, 0);
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    std::string address;
    ASSERT_NO_FATAL_FAILURE(readPairingAddress(address));

    ASSERT_NO_FATAL_FAILURE(openBrowser(address));
    // Scene buttons show once the page has read the console's state.
    ASSERT_TRUE(waitForRemoteControl(test::ControlRole::button, "Tunnel"))
        << "the remote page did not connect: " << remotePageText();

    struct Step {
        const char* name;
        test::ControlRole role;
        std::string target;
        Dict expected;
    };
    // Jam mode and the waves and bars scenes are left out: under a software
    // renderer, their shaders stall the page for many seconds the first time.
    // From nebula, the last scene, "next" wraps around to the first.
    const Step steps[] = {
        {"a scene button", test::ControlRole::button, "Tunnel", {{"scene", "tunnel"}, {"sceneLabel", "Tunnel"}}},
        {"another scene button", test::ControlRole::button, "Nebula", {{"scene", "nebula"}}},
        {"the blackout button", test::ControlRole::toggleButton, "Blackout", {{"blackout", true}}},
        {"the next button", test::ControlRole::button, "Next", {{"scene", "aurora"}, {"blackout", true}}},
        {"the blackout button again", test::ControlRole::toggleButton, "Blackout", {{"blackout", false}}},
        {"the previous button", test::ControlRole::button, "Previous", {{"scene", "nebula"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(clickRemoteControl(step.role, step.target));
        const Dict state = waitForNextState(step.expected);
        ASSERT_TRUE(holds(state, step.expected));
    }

    const std::string unpaired = address.substr(0, address.find("?k="));
    ASSERT_NO_FATAL_FAILURE(openBrowser(unpaired));
    const std::string hint = "Not paired: scan the QR code in the console\u2019s Remote panel";
    std::string text;
    EXPECT_TRUE(test::waitFor([&] { return (text = remotePageText()).find(hint) != std::string::npos; }, 30s))
        << text;
    ASSERT_NO_FATAL_FAILURE(clickRemoteControl(test::ControlRole::toggleButton, "Blackout"));
    // An action from this computer after the click: the console follows it,
    // and only it.
    ASSERT_NO_FATAL_FAILURE(postAction("scene:tunnel"));
    const Dict state = waitForNextState({{"scene", "tunnel"}});
    EXPECT_EQ(state["blackout"], false) << "the unpaired page switched blackout on";
}

}  // namespace
}  // namespace klv
